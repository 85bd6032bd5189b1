// Starting the rsync daemon, knowing when it listens, and waiting for its connections to end.
#include "tests/rsync_push/rsync_daemon.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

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

// The process holding a lock on the daemon's lock file, or 0 when none does.
pid_t SlotHolder(const std::string& lockFile) {
  int fd = open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  bool locked = fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  close(fd);
  return locked ? probe.l_pid : 0;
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
  const auto until = Clock::now() + kBound;
  while (pid_t holder = SlotHolder(lock_file_)) {
    // The holder's pid descriptor turns readable when it exits, which drops its lock.
    int pid_fd = static_cast<int>(syscall(SYS_pidfd_open, holder, 0));
    if (pid_fd < 0 && errno == ESRCH) continue;  // gone already
    if (pid_fd < 0) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    pollfd entry{pid_fd, POLLIN, 0};
    bool ended = left.count() > 0 && poll(&entry, 1, static_cast<int>(left.count())) > 0;
    close(pid_fd);
    if (!ended) return false;
  }
  return true;
}
