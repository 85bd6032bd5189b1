// An httplib stream over one accepted connection that bounds what a client can make the worker
// read: a byte budget per request and a deadline for receiving it.
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>

namespace webapi_host {

class BoundedSocketStream : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Phase { kHead, kBody };

  // Takes the connected socket (not owned: the caller closes it). write_timeout bounds each wait
  // for the client to take more of the answer.
  BoundedSocketStream(int fd, std::chrono::milliseconds write_timeout);

  // Starts a new request: at most head_budget bytes of request line and headers, all of the
  // request to arrive before deadline. Bytes already buffered from the client are kept.
  void BeginRequest(size_t head_budget, Clock::time_point deadline);
  // The head has been read: the body may take at most body_budget more bytes (chunk framing
  // included).
  void BeginBody(size_t body_budget);

  // True when a read was refused because the budget of the current phase was spent.
  bool budget_exhausted() const { return budget_exhausted_; }
  Phase phase() const { return phase_; }
  // True once the time allowed for the current request has run out.
  bool deadline_passed() const { return Clock::now() >= deadline_; }
  // True when the client has sent bytes that no request has consumed yet.
  bool has_buffered_data() const { return buffer_start_ < buffer_end_; }
  // When the first byte of the current request was read (or BeginRequest, if none yet).
  Clock::time_point request_started() const { return request_started_; }

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return fd_; }

 private:
  // Waits until the socket has the events or the time runs out; false on timeout or error.
  bool WaitFor(short events, Clock::time_point until) const;
  // Reads what the client has sent into the buffer: the byte count, 0 at end of stream, -1 on
  // error or when the deadline passed.
  ssize_t Fill();

  int fd_;
  std::chrono::milliseconds write_timeout_;
  Phase phase_ = Phase::kHead;
  size_t budget_ = 0;
  bool budget_exhausted_ = false;
  bool first_byte_seen_ = false;
  Clock::time_point deadline_{};
  Clock::time_point request_started_{};
  char buffer_[4096];
  size_t buffer_start_ = 0;
  size_t buffer_end_ = 0;
};

}  // namespace webapi_host
