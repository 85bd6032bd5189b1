// Finds the holders of the daemon's slot locks and waits on each one's pid descriptor.
#include "tests/rsync_push/connection_slots.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kBound{120};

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

bool WaitUntilNoConnection(const std::string& lockFile) {
  const auto until = Clock::now() + kBound;
  while (pid_t holder = SlotHolder(lockFile)) {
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
