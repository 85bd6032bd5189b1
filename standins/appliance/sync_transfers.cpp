// Reads the sync state from the tester's file or from the rsync daemon's connection slots.
#include "standins/appliance/sync_transfers.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "standins/appliance/state_paths.h"
#include "standins/appliance/state_root.h"
#include "standins/appliance/sync_server_config.h"
#include "standins/appliance/text_file.h"

namespace quav_sim {
namespace {

constexpr size_t kMaxForcedStateBytes = 64;
// More probes than the module's connection slots could ever need; a bound, not a tuning.
constexpr int kMostProbes = 64;

enum class Forced { kYes, kNo, kFailed };

// The tester's forced state: a decimal integer, optionally followed by one newline.
Forced ReadForcedState(const StateDirectory& stateDirectory, int32_t* state) {
  UniqueFd directory;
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

// Whether the process has a root directory other than the system's: it has chrooted. Gone, or
// not to be looked at (no root): no.
bool HasChrooted(pid_t pid) {
  char link[32];
  (void)snprintf(link, sizeof(link), "/proc/%d/root", static_cast<int>(pid));
  char target[2];  // enough to tell "/" from any longer path
  ssize_t length = readlink(link, target, sizeof(target));
  return length > 0 && !(length == 1 && target[0] == '/');
}

// Looks at every lock on the file, each range's holder once: a probe finds one conflicting lock
// of a range, and the parts of the range on either side of it are probed in turn.
bool AnyLockHolderHasChrooted(int lockFile, bool* found) {
  *found = false;
  // Ranges [start, end); an end of -1 is the end of all offsets (l_len 0).
  std::vector<std::pair<off_t, off_t>> ranges{{0, -1}};
  for (int probes = 0; !ranges.empty() && probes < kMostProbes; ++probes) {
    const std::pair<off_t, off_t> range = ranges.back();
    ranges.pop_back();
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = range.first;
    probe.l_len = range.second < 0 ? 0 : range.second - range.first;
    if (fcntl(lockFile, F_GETLK, &probe) != 0) return false;
    if (probe.l_type == F_UNLCK) continue;
    if (HasChrooted(probe.l_pid)) {
      *found = true;
      return true;
    }
    if (probe.l_start > range.first) ranges.emplace_back(range.first, probe.l_start);
    if (probe.l_len != 0) {
      const off_t after = probe.l_start + probe.l_len;
      if (range.second < 0 || after < range.second) ranges.emplace_back(after, range.second);
    }
  }
  return true;
}

bool ModuleTransferRuns(const StateDirectory& stateDirectory, bool* runs) {
  *runs = false;
  UniqueFd directory;
  std::string name;
  bool missingOnTheWay = false;
  // No directory, or no lock file: no connection has ever claimed a slot.
  if (!stateDirectory.OpenDirectoryOf(kRsyncLockPath, &directory, &name, &missingOnTheWay)) {
    return missingOnTheWay;
  }
  // Read-only is enough to test for locks; O_NONBLOCK keeps a FIFO in its place from stalling.
  UniqueFd lockFile(
      openat(directory.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!lockFile.valid()) return errno == ENOENT;
  struct stat info;
  if (fstat(lockFile.get(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return false;
  }
  return AnyLockHolderHasChrooted(lockFile.get(), runs);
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
  bool runs = false;
  if (!ModuleTransferRuns(stateDirectory, &runs)) return false;
  *state = runs ? 1 : 0;
  return true;
}

}  // namespace quav_sim
