// Remembers verified daemons by pidfd, in a few slots that every thread of the process shares.
#include "standins/appliance/daemon/verified_daemons.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>

namespace quav_sim {
namespace {

// PID_FS_MAGIC of <linux/magic.h>, which older headers lack: the file system of pidfds whose
// inodes each name one process (Linux 6.9 and later).
constexpr unsigned long kPidFileSystem = 0x50494446;
// The daemon as root asks for it and as the host's account does, with room to spare.
constexpr size_t kSlots = 4;

struct Remembered {
  pid_t pid = 0;  // 0: a free slot
  uid_t askedBy = 0;
  int64_t startedNanoseconds = 0;
  int pidfd = -1;
  // The pidfd's, by which it is told apart from another file opened under its number.
  dev_t device = 0;
  ino_t inode = 0;
};

// Both are constant-initialised and trivially destroyed, so they are whole from the first call to
// the last, during the process's exit too.
std::mutex slotsLock;
Remembered slots[kSlots];  // guarded by slotsLock
size_t nextReplaced = 0;   // guarded by slotsLock

// Whether the slot's pidfd still is the descriptor it was: the host may close descriptors it did
// not open (after a fork, say) and open other files under their numbers.
bool StillOurs(const Remembered& slot) {
  struct stat info;
  return fstat(slot.pidfd, &info) == 0 && info.st_dev == slot.device && info.st_ino == slot.inode;
}

// Closes the slot's pidfd only while the number is still its own.
void Forget(Remembered* slot) {
  if (slot->pid != 0 && StillOurs(*slot)) close(slot->pidfd);
  *slot = Remembered();
}

// A pidfd turns readable when its process has ended, a zombie too; a failed poll counts as ended,
// so that the process is verified anew.
bool Ended(int pidfd) {
  pollfd ended{pidfd, POLLIN, 0};
  int ready = 0;
  do {
    ready = poll(&ended, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready != 0;
}

// fork() copies the lock as it stands, which in the child no thread might ever release: the
// forking thread holds it across the fork, and each side releases its own.
void LockBeforeFork() {
  slotsLock.lock();
}
void UnlockAfterFork() {
  slotsLock.unlock();
}

struct ForkAndUnload {
  ForkAndUnload() { pthread_atfork(LockBeforeFork, UnlockAfterFork, UnlockAfterFork); }
  // Unloading the library leaves no descriptor behind.
  ~ForkAndUnload() {
    std::lock_guard<std::mutex> hold(slotsLock);
    for (Remembered& slot : slots) Forget(&slot);
  }
} forkAndUnload;

}  // namespace

bool RecallVerifiedDaemon(pid_t pid, uid_t askedBy, int64_t* startedNanoseconds) {
  const int saved = errno;
  bool known = false;
  {
    std::lock_guard<std::mutex> hold(slotsLock);
    for (Remembered& slot : slots) {
      if (slot.pid != pid || slot.askedBy != askedBy) continue;
      known = StillOurs(slot) && !Ended(slot.pidfd);
      if (known) {
        *startedNanoseconds = slot.startedNanoseconds;
      } else {
        Forget(&slot);
      }
      break;
    }
  }
  errno = saved;
  return known;
}

DaemonCandidate::DaemonCandidate(pid_t pid)
    : pid_(pid), pidfd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}

void DaemonCandidate::Remember(uid_t askedBy, int64_t startedNanoseconds) {
  const int saved = errno;
  struct statfs fileSystem;
  struct stat info;
  if (pidfd_.valid() && !Ended(pidfd_.get()) && fstatfs(pidfd_.get(), &fileSystem) == 0 &&
      static_cast<unsigned long>(fileSystem.f_type) == kPidFileSystem &&
      fstat(pidfd_.get(), &info) == 0) {
    std::lock_guard<std::mutex> hold(slotsLock);
    Remembered* chosen = nullptr;
    for (Remembered& slot : slots) {
      if (slot.pid == pid_ && slot.askedBy == askedBy) chosen = &slot;
    }
    for (Remembered& slot : slots) {
      if (chosen == nullptr && slot.pid == 0) chosen = &slot;
    }
    if (chosen == nullptr) {
      chosen = &slots[nextReplaced];
      nextReplaced = (nextReplaced + 1) % kSlots;
    }
    Forget(chosen);
    *chosen =
        Remembered{pid_, askedBy, startedNanoseconds, pidfd_.Release(), info.st_dev, info.st_ino};
  }
  errno = saved;
}

}  // namespace quav_sim
