// The supervisor's side of the workers' stderr pipes: each worker writes its lines into a pipe of
// its own, and the supervisor passes them on whole to the host's log output (its stderr, or the
// log file), so workers never contend for one file description (and its position lock) when that
// is a file.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "standins/host/logging/log_output.h"

namespace webapi {

class LogRelay {
 public:
  LogRelay() = default;
  LogRelay(const LogRelay&) = delete;
  LogRelay& operator=(const LogRelay&) = delete;
  ~LogRelay();

  // Takes ownership of the read end of a worker's pipe.
  void Add(int fd);

  using Clock = std::chrono::steady_clock;

  // After a flush that passed lines on, the relay rests for kBatchTime: lines written meanwhile
  // wait in their pipes, where a write wakes nobody, and leave together in the next pass. A line
  // is late by at most that time and never lost: it waits in the kernel even if its writer dies.
  static constexpr std::chrono::milliseconds kBatchTime{1};

  // The pipes still open, to wait on for reading.
  std::vector<int> fds() const;

  // The pipes to wait on now: none while the relay rests.
  std::vector<int> fds_to_wait_on(Clock::time_point now) const;

  // Milliseconds until the rest ends (at least 1 while resting), or -1 when not resting: a
  // timeout for poll.
  int rest_left_ms(Clock::time_point now) const;

  // Reads what the pipe holds and queues every complete line of it for Flush; a partial line waits
  // for its end (or is queued once it outgrows 16 KiB). At end of file, queues what is left, ended
  // by a newline, and closes the pipe.
  void Relay(int fd);

  // Hands the queued lines to output at once, for one write when it takes them whole; the relay
  // then rests if there were any.
  void Flush(LogOutput& output);
  // The same, to a descriptor such as stderr.
  void Flush(int output_fd);

  // True when every pipe has reached its end.
  bool empty() const { return pipes_.empty(); }

 private:
  struct Pipe {
    int fd;
    std::string pending;
  };
  std::vector<Pipe> pipes_;
  std::string queued_;
  Clock::time_point rest_until_{};
};

}  // namespace webapi
