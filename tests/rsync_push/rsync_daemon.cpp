// Starting the rsync daemon, knowing when it listens, and waiting for its connections to end.
#include "tests/rsync_push/rsync_daemon.h"

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "tests/rsync_push/connection_slots.h"
#include "tests/standins/host/support/raw_http.h"
#include "tests/support/program_command.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kBound{120};

}  // namespace

RsyncDaemon::RsyncDaemon(const std::string& stateRoot, std::chrono::milliseconds clientSilence)
    : lock_file_(stateRoot + "/var/run/rsyncd.lock") {
  // It gets SIGTERM if the test process dies first, so that no daemon outlives a crashed test.
  daemon_ = std::make_unique<SpawnedProgram>(std::vector<std::string>{
      "setpriv", "--pdeathsig", "TERM", "rsync", "--daemon", "--no-detach", "--address=127.0.0.1",
      "--port=" + std::to_string(kPort), "--config=" + stateRoot + "/etc/rsyncd.conf"});
  // The daemon writes its pid file and first log line just before it binds its port, so no file
  // says when it listens: a connection refused in that moment is tried again at once.
  const auto until = Clock::now() + kBound;
  int connection = ConnectTo(kPort);
  while (connection < 0) {
    if (!Alive()) {
      daemon_->Wait();  // what it said before it ended
      throw std::runtime_error("the rsync daemon did not start: " + daemon_->output());
    }
    if (Clock::now() > until) throw std::runtime_error("the rsync daemon did not start listening");
    sched_yield();
    connection = ConnectTo(kPort);
  }
  close(connection);
  watcher_ = std::make_unique<SpawnedProgram>(
      ProgramCommand({RSYNCD_WATCH_PATH, std::to_string(daemon_->pid()),
                      std::to_string(clientSilence.count()) + "ms",
                      stateRoot + "/var/log/rsyncd.log", std::to_string(kLogBytes)}));
}

RsyncDaemon::~RsyncDaemon() {
  daemon_->Stop(SIGTERM);
  watcher_->Stop(SIGTERM);
}

bool RsyncDaemon::WatcherSays(const std::string& text) {
  return watcher_->WaitForOutput(text);
}

const std::string& RsyncDaemon::StopWatcher() {
  watcher_->Stop(SIGTERM);
  // It starts no process, so its output ends with it: this reads to that end.
  watcher_->Wait();
  return watcher_->output();
}

bool RsyncDaemon::Alive() const {
  return daemon_->Alive();
}

bool RsyncDaemon::WaitUntilNoConnection() const {
  return ::WaitUntilNoConnection(lock_file_);
}
