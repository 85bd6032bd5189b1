// Buffered, budgeted reads and timed writes on one client connection.
#include "host/server/bounded_socket_stream.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace webapi_host {

namespace {

// Feeds the HTTP parser from one socket while limiting both bytes and time. BeginRequest sets the
// head budget and the deadline, BeginBody swaps in a body budget under that same deadline, and
// read serves both phases from one buffer that Fill replenishes once it is empty. Bytes left over
// stay buffered for the next phase or request. Writes bypass the buffer and are bounded by their
// own timeout instead of the deadline.
void AddressOf(const sockaddr_storage& storage, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (storage.ss_family == AF_INET) {
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(&storage);
    inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof(text));
    port = ntohs(ipv4->sin_port);
  } else if (storage.ss_family == AF_INET6) {
    const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(&storage);
    inet_ntop(AF_INET6, &ipv6->sin6_addr, text, sizeof(text));
    port = ntohs(ipv6->sin6_port);
  }
  ip = text;
}

}  // namespace

BoundedSocketStream::BoundedSocketStream(int fd, std::chrono::milliseconds write_timeout)
    : fd_(fd), write_timeout_(write_timeout) {}

void BoundedSocketStream::BeginRequest(size_t head_budget, Clock::time_point deadline) {
  phase_ = Phase::kHead;
  budget_ = head_budget;
  budget_exhausted_ = false;
  deadline_ = deadline;
  first_byte_seen_ = false;
  request_started_ = Clock::now();
}

void BoundedSocketStream::BeginBody(size_t body_budget) {
  phase_ = Phase::kBody;
  budget_ = body_budget;
}

bool BoundedSocketStream::WaitFor(short events, Clock::time_point until) const {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() < 0) return false;
    pollfd entry{fd_, events, 0};
    // The cast drops fractions, so one is added: with 2.7 ms left poll waits up to 3 ms, and with
    // 0.4 ms left it waits 1 ms instead of returning at once and spinning.
    int ready = poll(&entry, 1, static_cast<int>(left.count()) + 1);
    if (ready > 0) return true;
    // A signal (shutdown) must not cut a request short: wait on until the deadline.
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool BoundedSocketStream::is_readable() const {
  return has_buffered_data() || WaitFor(POLLIN, deadline_);
}

bool BoundedSocketStream::is_writable() const {
  return WaitFor(POLLOUT, Clock::now() + write_timeout_);
}

ssize_t BoundedSocketStream::Fill() {
  // Try first and wait only when nothing is there: the client has usually sent already.
  for (;;) {
    // Checked on every pass because recv can succeed without any wait; otherwise a client that
    // keeps sending small pieces would never meet the deadline.
    if (Clock::now() > deadline_) return -1;
    ssize_t received = recv(fd_, buffer_, sizeof(buffer_), MSG_DONTWAIT);
    if (received >= 0) {
      buffer_start_ = 0;
      buffer_end_ = static_cast<size_t>(received);
      return received;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
    if (!WaitFor(POLLIN, deadline_)) return -1;
  }
}

ssize_t BoundedSocketStream::read(char* ptr, size_t size) {
  if (size == 0) return 0;
  // Tested before the buffer, so a spent budget refuses even bytes that have already arrived.
  // Using the budget up exactly is no error; the flag is set by the next read.
  if (budget_ == 0) {
    budget_exhausted_ = true;
    return -1;
  }
  if (!has_buffered_data()) {
    ssize_t filled = Fill();
    if (filled <= 0) return filled;  // 0: the client closed; -1: error or deadline passed
  }
  // Restarting the clock at the first byte keeps the client's idle time out of the logged
  // duration.
  if (!first_byte_seen_) {
    first_byte_seen_ = true;
    request_started_ = Clock::now();
  }
  // With size 1000, 300 bytes buffered and a budget of 100, the caller gets 100; the other 200
  // stay buffered and the next read is refused until a new budget is set.
  size_t count = std::min({size, buffer_end_ - buffer_start_, budget_});
  std::memcpy(ptr, buffer_ + buffer_start_, count);
  buffer_start_ += count;
  budget_ -= count;
  return static_cast<ssize_t>(count);
}

ssize_t BoundedSocketStream::write(const char* ptr, size_t size) {
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE.
    // The count sent may be less than size, leaving the rest to the caller.
    ssize_t sent = send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return sent;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
    if (!is_writable()) return -1;  // the client took nothing within the write timeout
  }
}

void BoundedSocketStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage storage{};
  socklen_t length = sizeof(storage);
  if (getpeername(fd_, reinterpret_cast<sockaddr*>(&storage), &length) == 0) {
    AddressOf(storage, ip, port);
  }
}

void BoundedSocketStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage storage{};
  socklen_t length = sizeof(storage);
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) == 0) {
    AddressOf(storage, ip, port);
  }
}

}  // namespace webapi_host
