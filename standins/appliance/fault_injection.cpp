// Checks the fault-injection files of the state directory.
#include "standins/appliance/fault_injection.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "standins/appliance/state_paths.h"

namespace quav_sim {

// Resolves the fault file's directory inside the state directory, then tests only that the name
// exists; any failure on the way counts as no fault.
bool FaultInjected(const StateDirectory& state, const char* functionName) {
  UniqueFd directory;
  std::string name;
  if (!state.OpenDirectoryOf(std::string(kFaultDirectoryPath) + "/" + functionName, &directory,
                             &name)) {
    return false;
  }
  struct stat info;
  // Not following links makes a dangling link count as present.
  if (fstatat(directory.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  errno = EIO;
  return true;
}

}  // namespace quav_sim
