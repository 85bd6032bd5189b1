// Reads the sync state from the tester's file or from the rsync daemon's connection slots.
#include "standins/appliance/rsync/sync_transfers.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "standins/appliance/files/pid_file.h"
#include "standins/appliance/files/state_paths.h"
#include "standins/appliance/files/state_root.h"
#include "standins/appliance/files/text_file.h"
#include "standins/appliance/records/sync_server_config.h"

namespace quav_sim {
namespace {

constexpr size_t kMaxForcedStateBytes = 64;

enum class Forced { kYes, kNo, kFailed };

// The tester's forced state: a decimal integer, optionally followed by one newline.
Forced ReadForcedState(const StateDirectory& stateDirectory, int32_t* state) {
  standin::UniqueFd directory;
  std::string name;
  bool missingOnTheWay = false;
  if (!stateDirectory.OpenDirectoryOf(kForcedSyncStatePath, &directory, &name, &missingOnTheWay)) {
    return missingOnTheWay ? Forced::kNo : Forced::kFailed;
  }
  std::string text;
  switch (ReadSmallFile(directory.get(), name, kMaxForcedStateBytes, &text)) {
    case ReadOutcome::kMissing:
      return Forced::kNo;
    case ReadOutcome::kFailed:
      return Forced::kFailed;
    case ReadOutcome::kRead:
      break;
  }
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return ParseInteger(text, state) ? Forced::kYes : Forced::kFailed;
}

// Whether any open file description of the lock file holds a shared flock(2): the mark of an
// admitted client's connection (the admission program takes it on the connection's own description,
// which lives exactly as long as the connection's processes). The kernel lists every lock in
// /proc/locks as "ID: [-> ]FLOCK ADVISORY READ PID MAJOR:MINOR:INODE START END", the device numbers
// in hex; a line with "->" is a waiter, no holder.
bool AnyClientAdmitted(int lockFile, bool* admitted) {
  *admitted = false;
  struct stat info;
  if (fstat(lockFile, &info) != 0) return false;
  char wanted[64];
  (void)snprintf(wanted, sizeof(wanted), "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                 static_cast<unsigned long long>(info.st_ino));
  std::ifstream locks("/proc/locks");
  if (!locks) return false;
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream words(line);
    std::string id, type, mode, access, pid, file;
    if (!(words >> id >> type) || type == "->") continue;
    if (words >> mode >> access >> pid >> file && type == "FLOCK" && access == "READ" &&
        file == wanted) {
      *admitted = true;
      return true;
    }
  }
  return !locks.bad();
}

bool ModuleTransferRuns(const StateDirectory& stateDirectory, bool* runs) {
  *runs = false;
  standin::UniqueFd directory;
  std::string name;
  bool missingOnTheWay = false;
  // No directory, or no lock file: no connection has ever claimed a slot.
  if (!stateDirectory.OpenDirectoryOf(kRsyncLockPath, &directory, &name, &missingOnTheWay)) {
    return missingOnTheWay;
  }
  // Read-only is enough to test for locks; O_NONBLOCK keeps a FIFO in its place from stalling.
  standin::UniqueFd lockFile(
      openat(directory.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!lockFile.valid()) return errno == ENOENT;
  struct stat info;
  if (fstat(lockFile.get(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return false;
  }
  return AnyClientAdmitted(lockFile.get(), runs);
}

}  // namespace

bool ReadSyncState(const StateDirectory& stateDirectory, int32_t* state) {
  switch (ReadForcedState(stateDirectory, state)) {
    case Forced::kYes:
      return true;
    case Forced::kFailed:
      return false;
    case Forced::kNo:
      break;
  }
  // Without a live daemon behind its pid file nothing serves the module: neither idle nor syncing.
  if (!PidFileNamesLiveProcess(stateDirectory, kRsyncPidPath)) {
    *state = kNoDaemonState;
    return true;
  }
  bool runs = false;
  if (!ModuleTransferRuns(stateDirectory, &runs)) return false;
  *state = runs ? 1 : 0;
  return true;
}

}  // namespace quav_sim
