// Admission slots as open file description locks on bytes of the daemon's lock file.
#include "standins/appliance/rsync/admission_slots.h"

#include <errno.h>
#include <fcntl.h>

namespace quav_sim {
namespace {

struct flock SlotRange(off_t start, off_t length, short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;  // 0: to the end, whatever the file's size
  range.l_pid = 0;       // required by F_OFD_* locks
  return range;
}

}  // namespace

Admission TakeAdmissionSlot(int lockFile, int slots) {
  if (slots < 1 || slots > kMostAdmissionSlots) {
    errno = EINVAL;
    return Admission::kFailed;
  }
  for (int slot = 0; slot < slots; ++slot) {
    struct flock range = SlotRange(kAdmissionSlotBase + slot, 1, F_WRLCK);
    if (fcntl(lockFile, F_OFD_SETLK, &range) == 0) return Admission::kAdmitted;
    if (errno != EAGAIN && errno != EACCES) return Admission::kFailed;
  }
  return Admission::kFull;
}

bool AnyAdmissionSlotHeld(int lockFile, bool* held) {
  *held = false;
  // A read lock conflicts with every slot's write lock, and with nothing of the daemon's own.
  struct flock range = SlotRange(kAdmissionSlotBase, 0, F_RDLCK);
  if (fcntl(lockFile, F_OFD_GETLK, &range) != 0) return false;
  *held = range.l_type != F_UNLCK;
  return true;
}

}  // namespace quav_sim
