// Waits for the daemon's slot locks to go through a blocking lock of the test's own, in a thread
// that the bound can cancel; counts the admission slots held.
#include "tests/rsync_push/connection_slots.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

#include "standins/appliance/rsync/admission_slots.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kBound{120};

// The whole lock file, whatever its size: the daemon's own slots and the admission slots.
struct flock WholeFile(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 0;
  range.l_pid = 0;  // required by F_OFD_* locks
  return range;
}

// What the waiting thread is given, and what it found.
struct SlotsWait {
  int lockFile = -1;  // the test's own description, open for reading
  int done = -1;      // an eventfd the thread writes to as it ends
  int error = 0;      // errno when the kernel refused the lock
};

// Every slot is a write lock, the daemon's through its connection process and an admission's
// through the connection's description, so the kernel grants a read lock over the whole file
// exactly when the last of them has gone. It is dropped at once, since while it is held a
// connection or an admission taking a slot would be refused; a read of the sync state tests for a
// read lock, which this one never conflicts with. The bound cancels the thread inside the blocking
// wait, a cancellation point: nothing here needs unwinding, and closing the description afterwards
// drops a lock that the cancelled wait might just have got.
void* WaitForNoSlotHeld(void* argument) {
  auto* wait = static_cast<SlotsWait*>(argument);
  struct flock range = WholeFile(F_RDLCK);
  int result = 0;
  do {
    result = fcntl(wait->lockFile, F_OFD_SETLKW, &range);
  } while (result != 0 && errno == EINTR);
  wait->error = result == 0 ? 0 : errno;
  if (result == 0) {
    struct flock release = WholeFile(F_UNLCK);
    (void)fcntl(wait->lockFile, F_OFD_SETLK, &release);
  }
  const uint64_t one = 1;
  const ssize_t told = write(wait->done, &one, sizeof(one));
  (void)told;  // should it fail, the wait ends at its bound
  return nullptr;
}

}  // namespace

bool WaitUntilNoConnection(const std::string& lockFile) {
  const int fd = open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
  // No lock file: no connection has ever claimed a slot.
  if (fd < 0) return errno == ENOENT;
  SlotsWait wait;
  wait.lockFile = fd;
  bool ended = false;
  // A thread of this process, so that the bound needs neither a handler for a timer's signal,
  // which every thread shares, nor a child that would hold copies of the test's descriptors.
  // It says on an eventfd when it ends, and is joined either way, so that what it found is read
  // after its end.
  wait.done = eventfd(0, EFD_CLOEXEC);
  pthread_t waiter;
  if (wait.done >= 0 && pthread_create(&waiter, nullptr, WaitForNoSlotHeld, &wait) == 0) {
    pollfd end{wait.done, POLLIN, 0};
    int ready = 0;
    do {
      ready = poll(&end, 1, static_cast<int>(std::chrono::milliseconds(kBound).count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) pthread_cancel(waiter);  // a hung transfer still holds its slot
    pthread_join(waiter, nullptr);
    ended = ready > 0 && wait.error == 0;
  }
  if (wait.done >= 0) close(wait.done);
  close(fd);
  return ended;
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
