// Takes an exclusive flock within a bound, so that a holder that never lets go (the unprivileged
// account may hold the lock files of its own directory) fails a call instead of freezing its
// caller.
#pragma once

#include <chrono>

namespace quav_sim {

// The environment variable that sets the bound in milliseconds (0 to 600000), read anew on every
// call; unset or anything else gives kDefaultLockWait.
inline constexpr char kLockWaitVariable[] = "QUAV_SIM_LOCK_WAIT_MS";
inline constexpr std::chrono::milliseconds kDefaultLockWait{2000};
// The longest pause between attempts: how late a waiter may take a lock its holder let go.
inline constexpr std::chrono::milliseconds kLongestLockPause{16};

// The bound QUAV_SIM_LOCK_WAIT_MS sets now. Any thread.
std::chrono::milliseconds LockWaitBound();

// Takes an exclusive flock on descriptor, waiting at most bound for its holders: between attempts
// it sleeps 1 ms, doubling up to kLongestLockPause, never past the bound. Returns false with errno
// ETIMEDOUT when the lock is still held at the end of the bound, or the errno of a failed flock.
// Any thread.
bool LockExclusiveWithin(int descriptor, std::chrono::milliseconds bound);

}  // namespace quav_sim
