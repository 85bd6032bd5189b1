// The supervisor's side of the workers' stderr pipes: each worker writes its lines into a pipe of
// its own, and the supervisor passes them on to its stderr whole, so workers never contend for one
// file description (and its position lock) when stderr is a file.
#pragma once

#include <string>
#include <vector>

namespace webapi_host {

class LogRelay {
 public:
  LogRelay() = default;
  LogRelay(const LogRelay&) = delete;
  LogRelay& operator=(const LogRelay&) = delete;
  ~LogRelay();

  // Takes ownership of the read end of a worker's pipe.
  void Add(int fd);

  // The pipes still open, to wait on for reading.
  std::vector<int> fds() const;

  // Reads what the pipe holds and writes every complete line of it to output_fd in one write; a
  // partial line waits for its end (or is written once it outgrows a pipe's atomic write). At end
  // of file, writes what is left and closes the pipe.
  void Relay(int fd, int output_fd);

  // True when every pipe has reached its end.
  bool empty() const { return pipes_.empty(); }

 private:
  struct Pipe {
    int fd;
    std::string pending;
  };
  std::vector<Pipe> pipes_;
};

}  // namespace webapi_host
