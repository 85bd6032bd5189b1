// Runs the built webapi-host as a child process for one test: starts it on an ephemeral loopback
// port, waits until every worker is ready, collects its log, and stops it.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

class HostProcess {
 public:
  // Starts `webapi-host serve --port 0 <arguments>`, reads the address it prints and waits
  // (bounded) until as many "worker ready" lines as --workers asks for are logged; with
  // --log-file, where those lines go instead, the address is enough: a connection waits in the
  // listening socket's queue until a worker takes it. A wrapper
  // command (e.g. setpriv with its options) runs the host when given; program replaces the built
  // host (e.g. by a copy of it). Throws std::runtime_error when the host exits or does not get
  // ready in time.
  explicit HostProcess(const std::vector<std::string>& arguments,
                       const std::vector<std::string>& wrapper = {},
                       const std::string& program = WEBAPI_HOST_PATH);
  // Stops the host (SIGTERM) if it still runs.
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return host_ == nullptr ? -1 : host_->pid(); }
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
  template <typename Found>
  bool WaitUntil(Found found) const;
  void CollectLog(int fd);
  // Stops the host if it runs, waits for its log to end and lets go of its pid descriptor.
  void End();

  std::unique_ptr<SpawnedProgram> host_;
  int pid_fd_ = -1;
  int port_ = 0;
  mutable std::mutex log_mutex_;
  mutable std::condition_variable log_grew_;
  std::string log_;
  bool log_ended_ = false;
  std::thread log_reader_;
};

// One "Uid:" or "Gid:" line of /proc/<pid>/status: real, effective, saved, file-system ids.
std::vector<long> ProcessIds(pid_t pid, const std::string& field);
// The number of threads a process's program started (a sanitizer's and an emulator's
// own threads left out).
int ThreadCount(pid_t pid);
