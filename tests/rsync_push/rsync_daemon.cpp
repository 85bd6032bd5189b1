// Starting the rsync daemon, knowing when it listens, and waiting for its connections to end.
#include "tests/rsync_push/rsync_daemon.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "tests/rsync_push/connection_slots.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kBound{120};

bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return connected;
}

}  // namespace

RsyncDaemon::RsyncDaemon(const std::string& stateRoot)
    : lock_file_(stateRoot + "/var/run/rsyncd.lock") {
  daemon_ = std::make_unique<SpawnedProgram>(std::vector<std::string>{
      "rsync", "--daemon", "--no-detach", "--address=127.0.0.1", "--port=" + std::to_string(kPort),
      "--config=" + stateRoot + "/etc/rsyncd.conf"});
  // The daemon writes its pid file and first log line just before it binds its port, so no file
  // says when it listens: a connection refused in that moment is tried again at once.
  const auto until = Clock::now() + kBound;
  while (!Accepts(kPort)) {
    if (!Alive() || Clock::now() > until) {
      throw std::runtime_error("the rsync daemon did not start: " + daemon_->output());
    }
    sched_yield();
  }
}

RsyncDaemon::~RsyncDaemon() {
  daemon_->Stop(SIGTERM);
}

bool RsyncDaemon::Alive() const {
  return waitpid(daemon_->pid(), nullptr, WNOHANG) == 0;
}

bool RsyncDaemon::WaitUntilNoConnection() const {
  return ::WaitUntilNoConnection(lock_file_);
}
