// Debian's rsync daemon on a prepared appliance state, as scripts/run-appliance starts it: in the
// foreground, on 127.0.0.1, with the state's own configuration and its pid file where the
// appliance looks for it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "tests/support/child_process.h"

class RsyncDaemon {
 public:
  // The port the tests' daemons use: each test runs in a network of its own.
  static constexpr int kPort = 8873;

  // Starts the daemon and returns once it accepts connections. Throws std::runtime_error when it
  // exits first.
  explicit RsyncDaemon(const std::string& stateRoot);
  // Stops it (SIGTERM) and reaps it.
  ~RsyncDaemon();
  RsyncDaemon(const RsyncDaemon&) = delete;
  RsyncDaemon& operator=(const RsyncDaemon&) = delete;

  pid_t pid() const { return daemon_->pid(); }
  bool Alive() const;

  // Waits until no connection process of the daemon holds a connection slot: every transfer has
  // ended, its process with it. Returns false after a bound that only a hung transfer reaches.
  bool WaitUntilNoConnection() const;

 private:
  std::string lock_file_;
  std::unique_ptr<SpawnedProgram> daemon_;
};
