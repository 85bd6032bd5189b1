// Reads the sync state from the tester's file or from the sync service's admission slots.
#include "standins/appliance/rsync/sync_transfers.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "standins/appliance/daemon/pid_file.h"
#include "standins/appliance/files/state_paths.h"
#include "standins/appliance/files/state_root.h"
#include "standins/appliance/files/text_file.h"
#include "standins/appliance/records/sync_server_config.h"
#include "standins/appliance/rsync/admission_slots.h"

namespace quav_sim {
namespace {

constexpr size_t kMaxForcedStateBytes = 64;
// Whom the status read runs for: it refuses every other caller.
constexpr uid_t kRootUser = 0;

enum class Forced { kYes, kNo, kFailed };

// The tester's forced state: a decimal integer, optionally followed by one newline.
Forced ReadForcedState(const StateDirectory& stateDirectory, int32_t* state) {
  // Open has looked for the tester's directory already.
  const int directory = stateDirectory.SimulationDirectory();
  if (directory < 0) return errno == ENOENT ? Forced::kNo : Forced::kFailed;
  std::string text;
  switch (ReadSmallFile(directory, kForcedSyncStateName, kMaxForcedStateBytes, &text)) {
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

bool ModuleTransferRuns(const StateFile& opened, bool* runs) {
  *runs = false;
  // No lock file, or no directory of it: no connection has ever claimed a slot.
  const int lockFile = opened.Get();
  if (lockFile < 0) return errno == ENOENT;
  struct stat info;
  if (fstat(lockFile, &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return false;
  }
  return AnyAdmissionSlotHeld(lockFile, runs);
}

}  // namespace

// A description of its own, which holds no slot; read-only is enough to test for locks, and
// O_NONBLOCK keeps a FIFO in its place from stalling.
DaemonFiles::DaemonFiles(const StateDirectory& stateDirectory)
    : pidFile(stateDirectory, kRsyncPidPath, kReadingFlags),
      lockFile(stateDirectory, kRsyncLockPath, kReadingFlags) {}

bool ReadSyncState(const StateDirectory& stateDirectory, const DaemonFiles& daemon,
                   int32_t* state) {
  switch (ReadForcedState(stateDirectory, state)) {
    case Forced::kYes:
      return true;
    case Forced::kFailed:
      return false;
    case Forced::kNo:
      break;
  }
  // Without a live daemon behind its pid file nothing serves the module: neither idle nor syncing.
  if (!PidFileNamesLiveProcess(daemon.pidFile, kRootUser)) {
    *state = kNoDaemonState;
    return true;
  }
  bool runs = false;
  if (!ModuleTransferRuns(daemon.lockFile, &runs)) return false;
  *state = runs ? 1 : 0;
  return true;
}

}  // namespace quav_sim
