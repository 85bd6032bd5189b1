// Finds the holders of the daemon's slot locks and waits on each one's pid descriptor; counts the
// admission slots held.
#include "tests/rsync_push/connection_slots.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "standins/appliance/rsync/admission_slots.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kBound{120};

// The process holding a lock on the daemon's lock file, or 0 when none does. Only the daemon's own
// range: admission slots belong to open file descriptions, which name no process, and end with
// the connection's processes anyway.
pid_t SlotHolder(const std::string& lockFile) {
  int fd = open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_len = quav_sim::kAdmissionSlotBase;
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
  // The transfer's other processes, which hold the admission slot's description too, end a moment
  // after the connection's own, and name no process in the lock.
  while (AdmittedCount(lockFile) > 0) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

int AdmittedCount(const std::string& lockFile) {
  constexpr int kSlotsLookedAt = 64;
  int fd = open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
  int held = 0;
  for (int slot = 0; fd >= 0 && slot < kSlotsLookedAt; ++slot) {
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = quav_sim::kAdmissionSlotBase + slot;
    probe.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) ++held;
  }
  if (fd >= 0) close(fd);
  return held;
}

bool WaitUntilAdmitted(const std::string& lockFile, int count) {
  const auto until = Clock::now() + kBound;
  while (AdmittedCount(lockFile) < count) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
