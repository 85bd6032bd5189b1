// Opens paths below a directory without following links: openat2 where the kernel has it, a walk
// of O_NOFOLLOW steps where it has not.
#include "standins/appliance/files/open_beneath.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "standins/system/unique_fd.h"

namespace quav_sim {
namespace {

// Cleared by the first ENOSYS: a kernel does not learn openat2 while the process runs, and asking
// again would cost every later open a failed call.
std::atomic<bool> kernelResolvesBeneath{true};

// How the walk opens the directories on the way.
constexpr int kWayFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A relative path without ".." and without links stays below its directory, so RESOLVE_BENEATH
// would refuse nothing more, and it costs every open a walk back up to the directory (a tenth of
// the open, status_read_bench).
int OpenResolvedByTheKernel(int directory, const char* path, int flags) {
  open_how how{};
  // The kernel refuses a link at the end of the path by itself. O_NOFOLLOW is for O_PATH alone,
  // which then opens that link; with O_DIRECTORY it would turn the refusal into ENOTDIR.
  if ((flags & O_DIRECTORY) != 0) flags &= ~O_NOFOLLOW;
  // openat2 refuses O_PATH with any flag it does not take, O_LARGEFILE among them.
  if ((flags & O_PATH) != 0) flags &= O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  how.flags = static_cast<unsigned int>(flags);
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(syscall(SYS_openat2, directory, path, &how, sizeof(how)));
}

// Whether path climbs out of its directory: a ".." component, or a leading "/".
bool LeavesTheDirectory(const char* path) {
  if (*path == '/') return true;
  for (const char* dots = strstr(path, ".."); dots != nullptr; dots = strstr(dots + 1, "..")) {
    const bool starts = dots == path || dots[-1] == '/';
    const bool ends = dots[2] == '\0' || dots[2] == '/';
    if (starts && ends) return true;
  }
  return false;
}

// One component of the walk, opened from parent.
int OpenStep(int parent, const std::string& name, int flags) {
  const int descriptor = openat(parent, name.c_str(), flags);
  if (descriptor >= 0 || errno != ENOTDIR || (flags & O_DIRECTORY) == 0) return descriptor;
  // With O_PATH a link is opened as itself, and then fails only as no directory: say what it is.
  struct stat info;
  const bool link =
      fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
  errno = link ? ELOOP : ENOTDIR;
  return -1;
}

int OpenWalkingDown(int directory, const char* path, int flags) {
  std::vector<std::string> components;
  for (const char* at = path; *at != '\0';) {
    const char* end = strchrnul(at, '/');
    std::string component(at, end);
    if (!component.empty() && component != ".") components.push_back(std::move(component));
    at = *end == '\0' ? end : end + 1;
  }
  if (components.empty()) components.emplace_back(".");
  standin::UniqueFd current;
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    current = standin::UniqueFd(
        OpenStep(current.valid() ? current.get() : directory, components[i], kWayFlags));
    if (!current.valid()) return -1;
  }
  return OpenStep(current.valid() ? current.get() : directory, components.back(), flags);
}

}  // namespace

int OpenBeneath(int directory, const char* path, int flags) {
  if (LeavesTheDirectory(path)) {
    errno = EINVAL;
    return -1;
  }
  if (*path == '\0') path = ".";
  // O_LARGEFILE is what glibc's openat adds on 32-bit processors (and 0 on 64-bit ones).
  flags |= O_NOFOLLOW | O_CLOEXEC | O_LARGEFILE;
  if (kernelResolvesBeneath.load(std::memory_order_relaxed)) {
    const int descriptor = OpenResolvedByTheKernel(directory, path, flags);
    if (descriptor >= 0 || errno != ENOSYS) return descriptor;
    kernelResolvesBeneath.store(false, std::memory_order_relaxed);
  }
  return OpenWalkingDown(directory, path, flags);
}

}  // namespace quav_sim
