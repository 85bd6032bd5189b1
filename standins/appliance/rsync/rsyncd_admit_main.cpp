// rsyncd-admit: the rsync daemon's "pre-xfer exec" for the sync service's module. Admits an
// authenticated client while one of MAX slots is free, and otherwise refuses it in the daemon's own
// words (which the client prints after "pre-xfer exec returned failure").
//
//   rsyncd-admit LOCK_FILE MAX
//
// The daemon runs it as root once the client has authenticated, as a child of the client's
// connection process, which holds the daemon's lock file open (for "max connections") and hands
// that descriptor down. The admitted connection's slot is a lock on that open file description
// (admission_slots.h), so it ends with the connection's processes. Connections that have not
// authenticated never get here and so never count. Nothing waits: a slot is taken or not at once,
// and no file another account can open is involved. Takes nothing from the client: neither its
// request nor its arguments (RSYNC_*).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string_view>

#include "standins/appliance/rsync/admission_slots.h"
#include "standins/system/decimal.h"

namespace {

// The descriptor, above the standard streams, that is the connection's own description of the
// lock file, open for writing; -1 when there is none.
int InheritedLockFile(const char* lockFile) {
  struct stat wanted;
  if (stat(lockFile, &wanted) != 0 || !S_ISREG(wanted.st_mode)) return -1;
  DIR* descriptors = opendir("/proc/self/fd");
  if (descriptors == nullptr) return -1;
  int found = -1;
  while (const dirent* entry = readdir(descriptors)) {
    int descriptor = -1;
    if (!standin::ParseDecimal(std::string_view(entry->d_name), &descriptor) || descriptor <= 2 ||
        descriptor == dirfd(descriptors)) {
      continue;
    }
    struct stat seen;
    int flags = fcntl(descriptor, F_GETFL);
    if (fstat(descriptor, &seen) == 0 && seen.st_dev == wanted.st_dev &&
        seen.st_ino == wanted.st_ino && flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
      found = descriptor;
      break;
    }
  }
  closedir(descriptors);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  int slots = 0;
  if (argc != 3 || !standin::ParseDecimal(std::string_view(argv[2]), &slots) || slots < 1 ||
      slots > quav_sim::kMostAdmissionSlots) {
    printf("rsyncd-admit: usage: LOCK_FILE MAX (1 to %d)\n", quav_sim::kMostAdmissionSlots);
    return 1;
  }
  int lockFile = InheritedLockFile(argv[1]);
  if (lockFile < 0) {
    printf("the connection holds no lock file -- refused\n");
    return 1;
  }
  switch (quav_sim::TakeAdmissionSlot(lockFile, slots)) {
    case quav_sim::Admission::kAdmitted:
      return 0;
    case quav_sim::Admission::kFull:
      printf("max connections (%d) reached -- try again later\n", slots);
      return 1;
    case quav_sim::Admission::kFailed:
      break;
  }
  printf("rsyncd-admit: cannot take a slot: %s -- refused\n", strerrordesc_np(errno));
  return 1;
}
