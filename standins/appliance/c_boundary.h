// Keeps C++ exceptions from crossing into the C callers of the platform calls.
#pragma once

#include <errno.h>

namespace quav_sim {

// Returns body(); when it throws (only allocation can, in this code), returns failureResult with
// errno ENOMEM instead.
template <typename Body>
int GuardedCall(int failureResult, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    errno = ENOMEM;
    return failureResult;
  }
}

}  // namespace quav_sim
