// A minimal raw-socket HTTP exchange for tests.
#include "tests/standins/host/support/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <cstdlib>
#include <string>

namespace http = boost::beast::http;

namespace {

// Bounds a whole read, not each wait within it: the loops below poll for just the time left, so a
// server that trickles bytes cannot stretch it.
constexpr std::chrono::seconds kDeadline{30};

void SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, so the loop goes on from where it stopped.
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test.
    ssize_t count = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (count <= 0) break;  // the server may answer and close before taking everything
    sent += static_cast<size_t>(count);
  }
}

// Reads until one whole answer is in (its text then), or the connection ends first (empty).
std::string ReadOneAnswer(int fd) {
  std::string received;
  auto until = std::chrono::steady_clock::now() + kDeadline;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd entry{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) return "";
    char buffer[4096];
    ssize_t count = recv(fd, buffer, sizeof(buffer), 0);
    if (count <= 0) return "";
    received.append(buffer, static_cast<size_t>(count));
    // Parse from the start each time: answers in tests are small.
    http::response_parser<http::string_body> parser;
    // Eager parsing carries on into the body within the same put; otherwise it would stop after
    // the header.
    parser.eager(true);
    boost::beast::error_code error;
    size_t used = parser.put(boost::asio::buffer(received.data(), received.size()), error);
    // Returns only the bytes the parser used, so anything after the first answer is left out.
    if (!error && parser.is_done()) return received.substr(0, used);
    // Text that is not valid HTTP is handed back as it came; need_more only means that the answer
    // is still incomplete.
    if (error && error != http::error::need_more) return received;
  }
}

}  // namespace

std::string ForPort(std::string bytes, int port) {
  const std::string kPlaceholder = "{port}";
  const std::string number = std::to_string(port);
  for (size_t at = bytes.find(kPlaceholder); at != std::string::npos;
       at = bytes.find(kPlaceholder, at + number.size())) {
    bytes.replace(at, kPlaceholder.size(), number);
  }
  return bytes;
}

// The caller owns the returned descriptor and must close it. A failed socket call also ends in -1,
// because connect refuses the bad descriptor.
int ConnectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string ReadUntilClosed(int fd) {
  std::string received;
  auto until = std::chrono::steady_clock::now() + kDeadline;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd entry{fd, POLLIN, 0};
    // A timeout ends the loop like a close does, and what has arrived so far is still returned.
    if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    ssize_t count = recv(fd, buffer, sizeof(buffer), 0);
    if (count <= 0) break;
    received.append(buffer, static_cast<size_t>(count));
  }
  return received;
}

std::string ExchangeRaw(int port, const std::string& bytes) {
  int fd = ConnectTo(port);
  if (fd < 0) return std::string();
  SendAll(fd, ForPort(bytes, port));
  // If the server keeps the connection open, this waits out the full deadline, so the bytes should
  // make it close.
  std::string answer = ReadUntilClosed(fd);
  close(fd);
  return answer;
}

int StatusOf(const std::string& answer) {
  // Both prefixes are nine characters long, so the code starts at offset 9: "HTTP/1.1 404 Not
  // Found" gives 404. An empty or shorter text matches neither and gives 0.
  if (answer.compare(0, 9, "HTTP/1.1 ") != 0 && answer.compare(0, 9, "HTTP/1.0 ") != 0) return 0;
  return static_cast<int>(std::strtol(answer.c_str() + 9, nullptr, 10));
}

ProbedExchange ExchangeAndProbe(int port, const std::string& bytes, const std::string& probe) {
  ProbedExchange result;
  int fd = ConnectTo(port);
  if (fd < 0) return result;
  SendAll(fd, ForPort(bytes, port));
  result.answer = ReadOneAnswer(fd);
  result.status = StatusOf(result.answer);
  // Without a first status there is nothing to probe, and stayed_open keeps its false.
  if (result.status != 0) {
    SendAll(fd, ForPort(probe, port));
    result.stayed_open = StatusOf(ReadOneAnswer(fd)) != 0;
  }
  close(fd);
  return result;
}
