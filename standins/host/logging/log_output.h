// Where the host's log lines end up: the stderr it was given (a terminal, a pipe, a file that
// another program bounds), or a log file that the host bounds itself (LogFile).
#pragma once

#include <string_view>

namespace webapi {

class LogOutput {
 public:
  virtual ~LogOutput() = default;
  // Writes whole lines, each ended by a newline, in as few writes as it can. Never throws; lines
  // that cannot be written are lost, having nowhere else to go. One thread at a time.
  virtual void Write(std::string_view lines) = 0;
  // The descriptor it writes through that a forked worker must close, so that no worker can write
  // past the output's bound; -1 when there is none (the worker's stderr replaces it).
  virtual int descriptor() const = 0;
};

// Writes to a descriptor the process was given, such as its stderr, and leaves it open.
class DescriptorOutput : public LogOutput {
 public:
  explicit DescriptorOutput(int fd) : fd_(fd) {}
  void Write(std::string_view lines) override;
  int descriptor() const override { return -1; }

 private:
  const int fd_;
};

}  // namespace webapi
