// Debian's rsync daemon on the test bed's appliance, as scripts/run-appliance starts it with
// --rsync-address: behind the state's bound on its connections, in the foreground, on the
// appliance's link address, with the state's own configuration, and the appliance's watcher of its
// sessions beside it; and its TLS way in, stunnel with the state's configuration.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

class PidsCgroup;
class SpawnedProgram;

class ApplianceDaemon {
 public:
  static constexpr int kPort = 8873;
  static constexpr int kTlsPort = 8874;  // prepare-state's default

  // Starts the daemon on address, its watcher and stunnel, and returns once the daemon and stunnel
  // accept connections there. Throws std::runtime_error when it exits first. Both get SIGTERM if
  // the test process dies first. With a group, the daemon, and so every connection process, runs in
  // it.
  ApplianceDaemon(const std::string& stateRoot, const std::string& address,
                  int clientSilenceSeconds, const PidsCgroup* group = nullptr);
  // Ends the daemon with its connection processes, whatever their transfers do, and its watcher,
  // and waits until no connection holds a slot.
  ~ApplianceDaemon();
  ApplianceDaemon(const ApplianceDaemon&) = delete;
  ApplianceDaemon& operator=(const ApplianceDaemon&) = delete;

  pid_t pid() const;
  bool Alive() const;
  // The daemon's lock file, whose locks are its connection and admission slots.
  const std::string& lockFile() const { return lockFile_; }
  // Waits until no connection process of the daemon holds a slot: every transfer has ended, its
  // processes with it. False after a bound that only a hung transfer reaches.
  bool WaitUntilNoConnection() const;
  // Waits until the watcher has said text (it says when and why it ends a session); false when it
  // ended first, or after a bound.
  bool WatcherSays(const std::string& text);

 private:
  std::string lockFile_;
  std::unique_ptr<SpawnedProgram> daemon_;
  std::unique_ptr<SpawnedProgram> watcher_;
  std::unique_ptr<SpawnedProgram> tls_;
};
