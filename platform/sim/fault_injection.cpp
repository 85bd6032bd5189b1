// Checks the fault-injection files of the state directory.
#include "platform/sim/fault_injection.h"

#include <errno.h>
#include <sys/stat.h>

#include <string>

#include "platform/sim/state_paths.h"
#include "platform/sim/state_root.h"

namespace quav_sim {

// The mere presence of an entry named after the function injects the fault; its contents are not
// read. lstat makes even a dangling symlink count, and errno becomes EIO.
bool FaultInjected(const char* functionName) {
  std::string path;
  if (!ResolvePlatformPath(std::string(kFaultDirectoryPath) + "/" + functionName, &path)) {
    return false;
  }
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return false;
  errno = EIO;
  return true;
}

}  // namespace quav_sim
