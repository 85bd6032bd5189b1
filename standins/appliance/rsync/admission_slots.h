// The sync service's admission slots: an admitted client's connection holds one byte of the rsync
// daemon's lock file locked for writing through an open file description lock (F_OFD_SETLK), taken
// on the connection's own description of that file. Such a lock belongs to the description, so it
// outlives the admission program and ends exactly when the connection's processes have all ended.
// Both the admission program and the status read ask the lock file alone, never the kernel's table
// of every lock on the machine.
#pragma once

#include <sys/types.h>

namespace quav_sim {

// The first slot's byte. The daemon itself locks 4 bytes at 4 * N for its N-th connection ("max
// connections", at most a million here), so the slots lie far beyond any range it touches.
inline constexpr off_t kAdmissionSlotBase = off_t{1} << 40;
// The most slots a module may have; the daemon's own limit stays above it.
inline constexpr int kMostAdmissionSlots = 100000;

enum class Admission { kAdmitted, kFull, kFailed };

// Takes the first free of the first `slots` slots (1 to kMostAdmissionSlots) through lockFile, a
// descriptor of the daemon's lock file open for writing. The kernel decides each slot at once, so
// concurrent admissions never share one and nothing waits. kFailed sets errno.
Admission TakeAdmissionSlot(int lockFile, int slots);

// Sets *held to whether any open file description of the lock file holds a slot. Only tests for
// a lock (F_OFD_GETLK): takes none, so it never delays an admission nor another reader, and its
// cost depends on this file's locks alone. lockFile may be open read-only. False, errno set, when
// the kernel cannot tell.
bool AnyAdmissionSlotHeld(int lockFile, bool* held);

}  // namespace quav_sim
