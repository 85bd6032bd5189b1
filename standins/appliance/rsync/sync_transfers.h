// Whether the sync server is syncing, as the running rsync daemon shows it: each connection to the
// sync service's module holds the daemon's lock file open for as long as its processes live, and
// once its client has authenticated and been admitted, one of the admission slots on it
// (admission_slots.h).
#pragma once

#include <stdint.h>

#include "standins/appliance/files/state_root.h"

namespace quav_sim {

// The state while no live rsync daemon is behind its pid file: neither idle (0) nor syncing (1).
inline constexpr int32_t kNoDaemonState = 2;

// The daemon's files that the sync state depends on, its pid file (kRsyncPidPath) and its lock file
// (kRsyncLockPath), opened for one read ahead of it (StateFile): what their opens met counts only
// where the read looks at them.
struct DaemonFiles {
  explicit DaemonFiles(const StateDirectory& stateDirectory);

  StateFile pidFile;
  StateFile lockFile;
};

// Sets *state to the sync server's state, walking from the call's state directory: the integer in
// the tester's "/sim/sync_state" when that file exists; otherwise kNoDaemonState when the daemon's
// pid file names no live process; otherwise 1 while at least one admitted client's connection
// holds its slot (its transfer runs), else 0. Connections that have not authenticated never count,
// however many there are. A transfer whose processes have died holds no slot, so it never counts.
// Asks the lock file alone, takes no lock and waits for nothing. Returns false (errno set) when the
// forced state is no integer (EBADMSG) or a file cannot be read, the lock file among them once the
// daemon lives (EINVAL for one that is no regular file). For a caller of effective uid 0, as the
// status read checks that its caller is, which sees the daemon's process as root does. Any thread.
bool ReadSyncState(const StateDirectory& stateDirectory, const DaemonFiles& daemon, int32_t* state);

}  // namespace quav_sim
