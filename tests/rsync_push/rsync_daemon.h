// Debian's rsync daemon on a prepared appliance state, as scripts/run-appliance starts it: in the
// foreground, on 127.0.0.1, with the state's own configuration and its pid file where the
// appliance looks for it, and the appliance's watcher of its sessions beside it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/support/child_process.h"

class RsyncDaemon {
 public:
  // The port the tests' daemons use: each test runs in a network of its own.
  static constexpr int kPort = 8873;
  // How long a session's client may send nothing while the session does no work, as the main job
  // has it by default; tests of dead clients give a few seconds.
  static constexpr std::chrono::milliseconds kClientSilence{60000};
  // The bound that the watcher keeps the daemon's log (var/log/rsyncd.log of the state) within.
  static constexpr size_t kLogBytes = size_t{64} * 1024;

  // Starts the daemon and its watcher and returns once the daemon accepts connections. Throws
  // std::runtime_error when it exits first.
  explicit RsyncDaemon(const std::string& stateRoot,
                       std::chrono::milliseconds clientSilence = kClientSilence);
  // Stops it (SIGTERM) and reaps it.
  ~RsyncDaemon();
  RsyncDaemon(const RsyncDaemon&) = delete;
  RsyncDaemon& operator=(const RsyncDaemon&) = delete;

  pid_t pid() const { return daemon_->pid(); }
  bool Alive() const;

  // Waits until no connection process of the daemon holds a connection slot: every transfer has
  // ended, its process with it. Returns false after a bound that only a hung transfer reaches.
  bool WaitUntilNoConnection() const;
  // Waits until the watcher has said text (it says when and why it ends a session); false when it
  // ended first, or after a bound.
  bool WatcherSays(const std::string& text);
  const std::string& WatcherOutput() const { return watcher_->output(); }
  // Stops the watcher and returns all it said, for a test that checks, once its sessions have
  // ended, what the watcher did not do to them.
  const std::string& StopWatcher();

 private:
  std::string lock_file_;
  std::unique_ptr<SpawnedProgram> daemon_;
  std::unique_ptr<SpawnedProgram> watcher_;
};
