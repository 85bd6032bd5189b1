// Locates the state directory named by QUAV_SIM_ROOT and maps the appliance's paths into it.
#include "platform/sim/state_root.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace quav_sim {
namespace {

// Compares whole components between slashes, so "a/../b" and "a/.." match but "a..b" does not.
bool HasParentComponent(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// stat follows symlinks, so the variable may name a link to a directory. *root is written only on
// success.
bool FindStateRoot(std::string* root) {
  const char* value = getenv(kStateRootVariable);
  if (value == nullptr || *value == '\0') {
    errno = ENOENT;
    return false;
  }
  struct stat info;
  if (stat(value, &info) != 0) return false;
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  *root = value;
  while (root->size() > 1 && root->back() == '/') root->pop_back();
  return true;
}

bool ResolvePlatformPath(const std::string& platformPath, std::string* resolved) {
  // An embedded NUL is refused because c_str() users would see the path cut short there.
  if (platformPath.empty() || platformPath.find('\0') != std::string::npos ||
      HasParentComponent(platformPath)) {
    errno = EINVAL;
    return false;
  }
  std::string root;
  if (!FindStateRoot(&root)) return false;
  // A root of "/" becomes empty so that "/var/run" maps to "/var/run" and not "//var/run".
  if (root == "/") root.clear();
  *resolved = root + (platformPath.front() == '/' ? "" : "/") + platformPath;
  return true;
}

}  // namespace quav_sim
