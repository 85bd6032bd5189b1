// Reads the sync state from the tester's file or from the sync service's admission slots.
#include "standins/appliance/rsync/sync_transfers.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "standins/appliance/files/pid_file.h"
#include "standins/appliance/files/state_paths.h"
#include "standins/appliance/files/state_root.h"
#include "standins/appliance/files/text_file.h"
#include "standins/appliance/records/sync_server_config.h"
#include "standins/appliance/rsync/admission_slots.h"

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

bool ModuleTransferRuns(const StateDirectory& stateDirectory, bool* runs) {
  *runs = false;
  standin::UniqueFd directory;
  std::string name;
  bool missingOnTheWay = false;
  // No directory, or no lock file: no connection has ever claimed a slot.
  if (!stateDirectory.OpenDirectoryOf(kRsyncLockPath, &directory, &name, &missingOnTheWay)) {
    return missingOnTheWay;
  }
  // A description of its own, which holds no slot; read-only is enough to test for locks, and
  // O_NONBLOCK keeps a FIFO in its place from stalling.
  standin::UniqueFd lockFile(
      openat(directory.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!lockFile.valid()) return errno == ENOENT;
  struct stat info;
  if (fstat(lockFile.get(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return false;
  }
  return AnyAdmissionSlotHeld(lockFile.get(), runs);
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
