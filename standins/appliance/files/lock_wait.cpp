// A bounded wait for an exclusive flock: non-blocking attempts spaced by growing pauses.
#include "standins/appliance/files/lock_wait.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/file.h>

#include <algorithm>
#include <thread>

#include "standins/system/decimal.h"

namespace quav_sim {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kLongestLockWait{600000};

}  // namespace

milliseconds LockWaitBound() {
  const char* text = getenv(kLockWaitVariable);
  uint32_t value = 0;
  // A value above the limit is not clamped: 600001 gives the default 2000 ms, not 600000.
  if (text == nullptr || !standin::ParseDecimal(std::string_view(text), &value) ||
      value > kLongestLockWait.count()) {
    return kDefaultLockWait;
  }
  return milliseconds(value);
}

bool LockExclusiveWithin(int descriptor, milliseconds bound) {
  // Fixed once on the steady clock, so neither retries nor a change of the system time moves it.
  const Clock::time_point deadline = Clock::now() + bound;
  milliseconds pause{1};
  for (;;) {
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return false;
    const Clock::time_point now = Clock::now();
    // Checked only after a failed attempt, so a bound of 0 still tries once, and the last sleep is
    // followed by a final try.
    if (now >= deadline) {
      errno = ETIMEDOUT;
      return false;
    }
    // With a bound of 20 ms the sleeps are about 1, 2, 4, 8 and then the 5 left, not 16.
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, kLongestLockPause);
  }
}

}  // namespace quav_sim
