// Lets a tester make any platform call fail by placing a file named after it in the state
// directory's sim/fail/ directory, since root ignores the permission bits that would otherwise
// make writes fail.
#pragma once

namespace quav_sim {

// True (errno EIO) when "$QUAV_SIM_ROOT/sim/fail/<functionName>" exists, of any file type. False
// when it does not, or when there is no state directory. Any thread.
bool FaultInjected(const char* functionName);

}  // namespace quav_sim
