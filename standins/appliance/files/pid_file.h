// Pid files in the state directory: whether the process one names is alive.
#pragma once

#include <string>

#include "standins/appliance/files/state_root.h"

namespace quav_sim {

// Whether the pid file at platformPath (resolved in the state directory, no link followed) holds a
// pid (a positive decimal of at most 10 digits and 2147483647, optionally followed by blanks, tabs,
// CR or LF) of a process that exists: kill(pid, 0) succeeds, or fails with EPERM (it lives under
// another user). A zombie still counts as alive. False for a missing or unreadable file, one of
// more than 64 bytes, or no pid. Any thread.
bool PidFileNamesLiveProcess(const StateDirectory& state, const std::string& platformPath);

}  // namespace quav_sim
