// A bounded wait for an exclusive flock: non-blocking attempts, and between them a wait for the
// file's holders to close it, which inotify reports.
#include "standins/appliance/lock_wait.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <time.h>

#include <algorithm>
#include <string>

#include "standins/appliance/unique_fd.h"

namespace quav_sim {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kLongestLockWait{600000};
// Without inotify (its instances are counted per account), attempts are spaced by growing pauses.
constexpr milliseconds kLongestPause{64};

// True when the lock is taken; errno EWOULDBLOCK when another holds it.
bool TryLock(int descriptor) {
  for (;;) {
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// A watch that turns readable when a descriptor of the file behind descriptor is closed; invalid
// when none can be made.
UniqueFd WatchCloses(int descriptor) {
  UniqueFd watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!watch.valid()) return watch;
  const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
  if (inotify_add_watch(watch.get(), path.c_str(), IN_CLOSE) < 0) return UniqueFd();
  return watch;
}

void Drain(int watch) {
  alignas(inotify_event) char events[4096];
  while (read(watch, events, sizeof(events)) > 0) {
  }
}

void Pause(milliseconds duration) {
  timespec left{static_cast<time_t>(duration.count() / 1000),
                static_cast<long>(duration.count() % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

milliseconds LockWaitBound() {
  const char* text = getenv(kLockWaitVariable);
  if (text == nullptr || *text < '0' || *text > '9') return kDefaultLockWait;
  char* end = nullptr;
  errno = 0;
  long long value = strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || value > kLongestLockWait.count()) return kDefaultLockWait;
  return milliseconds(value);
}

bool LockExclusiveWithin(int descriptor, milliseconds bound) {
  if (TryLock(descriptor)) return true;
  if (errno != EWOULDBLOCK) return false;
  const Clock::time_point deadline = Clock::now() + bound;
  // Watching before the next attempt, so that a holder's close between the two is not missed.
  UniqueFd watch = WatchCloses(descriptor);
  milliseconds pause{1};
  for (;;) {
    if (TryLock(descriptor)) return true;
    if (errno != EWOULDBLOCK) return false;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      errno = ETIMEDOUT;
      return false;
    }
    const milliseconds left = std::chrono::ceil<milliseconds>(deadline - now);
    if (watch.valid()) {
      pollfd entry{watch.get(), POLLIN, 0};
      if (poll(&entry, 1, static_cast<int>(left.count())) > 0) Drain(watch.get());
    } else {
      Pause(std::min(pause, left));
      pause = std::min(pause * 2, kLongestPause);
    }
  }
}

}  // namespace quav_sim
