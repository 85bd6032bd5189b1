// Runs the built webapi-host as a child process for one test: starts it on an ephemeral loopback
// port, reads the address it prints, keeps its log, and stops it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class HostProcess {
 public:
  // Starts `webapi-host serve --port 0 <arguments>` and waits (bounded) for its "listening on"
  // line. A wrapper command (e.g. setpriv with its options) runs the host when given; program
  // replaces the built host (e.g. by a copy of it). Throws std::runtime_error when it exits or
  // prints nothing in time.
  explicit HostProcess(const std::vector<std::string>& arguments,
                       const std::vector<std::string>& wrapper = {},
                       const std::string& program = WEBAPI_HOST_PATH);
  // Stops the host (SIGTERM) if it still runs.
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // Everything the host and its workers wrote to stderr so far.
  std::string Log() const;
  // Waits (bounded) until the log holds text; true when it does.
  bool WaitForLog(const std::string& text) const;
  // The same for a regular expression (ECMAScript) that some part of the log must match.
  bool WaitForLogMatch(const std::string& pattern) const;
  // The pids of the host's current worker processes.
  std::vector<pid_t> Workers() const;
  // Sends SIGTERM and waits (bounded) for the host to exit; returns its wait status, or -1 when
  // it did not exit in time (it is then killed).
  int Stop();

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string log_path_;
};

// One "Uid:" or "Gid:" line of /proc/<pid>/status: real, effective, saved, file-system ids.
std::vector<long> ProcessIds(pid_t pid, const std::string& field);
