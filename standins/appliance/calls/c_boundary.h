// Keeps C++ exceptions from crossing into the C callers of the platform calls.
#pragma once

#include <errno.h>

namespace quav_sim {

// What an exported platform call returns from the catch-all of its function-try-block when its body
// threw (only allocation can, in this code): failureResult, with errno ENOMEM.
inline int FailedByThrow(int failureResult) noexcept {
  errno = ENOMEM;
  return failureResult;
}

}  // namespace quav_sim
