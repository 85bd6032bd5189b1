// Whether the sync server is syncing, as the running rsync daemon shows it: each connection to the
// sync service's module holds a lock on a connection slot of the daemon's lock file for as long as
// its process lives, and enters the module's chroot once its client has authenticated.
#pragma once

#include <stdint.h>

#include "standins/appliance/state_root.h"

namespace quav_sim {

// Sets *state to the sync server's state, walking from the call's state directory: the integer in
// the tester's "/sim/sync_state" when that file exists; otherwise 1 while the process of at least
// one connection to the module holds its slot and has entered the module's chroot (an authenticated
// client's transfer runs), else 0. A transfer whose process has died holds no lock, so it never
// counts. Makes a handful of system calls and no loop that waits; needs effective uid 0 to see the
// connections' chroots (without it none counts). Returns false (errno set) when the forced state is
// no integer (EBADMSG) or a file cannot be read. Any thread.
bool ReadSyncState(const StateDirectory& stateDirectory, int32_t* state);

}  // namespace quav_sim
