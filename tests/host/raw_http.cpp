// A minimal raw-socket HTTP exchange for tests.
#include "tests/host/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

std::string ExchangeRaw(int port, const std::string& bytes) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed connection returns an empty answer, which StatusOf turns into 0.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return std::string();
  }
  size_t sent = 0;
  while (sent < bytes.size()) {
    // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE and
    // end the test process. A partial send goes on from the first unsent byte.
    ssize_t count = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (count <= 0) break;  // the server may answer and close before taking everything
    sent += static_cast<size_t>(count);
  }
  std::string answer;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, 100) <= 0) continue;
    char buffer[4096];
    ssize_t count = recv(fd, buffer, sizeof(buffer), 0);
    // Zero means the server closed and a negative count is an error such as a reset; either way
    // the bytes received so far are returned. A server that keeps the connection open holds the
    // caller for the full 20 seconds.
    if (count <= 0) break;
    answer.append(buffer, static_cast<size_t>(count));
  }
  close(fd);
  return answer;
}

int StatusOf(const std::string& answer) {
  // The prefix is nine characters long, so "HTTP/1.1 431 ..." is read from the 4 and gives 431.
  if (answer.compare(0, 9, "HTTP/1.1 ") != 0) return 0;
  return std::atoi(answer.c_str() + 9);
}
