// Lets a tester make any platform call fail by placing a file named after it in the state
// directory's sim/fail/ directory, since root ignores the permission bits that would otherwise
// make writes fail.
#pragma once

#include "standins/appliance/state_root.h"

namespace quav_sim {

// True (errno EIO) when the state directory's "sim/fail/<functionName>" exists, of any file type;
// false when it does not. Any thread.
bool FaultInjected(const StateDirectory& state, const char* functionName);

}  // namespace quav_sim
