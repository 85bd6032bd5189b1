// Opens the state directory named by QUAV_SIM_ROOT and walks down to the directories of its
// files.
#include "standins/appliance/files/state_root.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <vector>

#include "standins/appliance/files/state_paths.h"

namespace quav_sim {
namespace {

// Splits an appliance path into its components, dropping empty and "." ones. False for a ".."
// component (it could leave the state directory) or a path that names no file at its end.
bool SplitPath(const std::string& path, std::vector<std::string>* components) {
  const std::string last = path.substr(path.rfind('/') + 1);  // the whole path when it has no '/'
  if (last.empty() || last == "." || path.find('\0') != std::string::npos) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(start, end - start);
    if (component == "..") return false;
    if (!component.empty() && component != ".") components->push_back(component);
    start = end + 1;
  }
  return true;
}

// Opens the directory entry name of parent, refusing a symbolic link.
int OpenSubdirectory(int parent, const std::string& name) {
  int descriptor = openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor >= 0 || errno != ENOTDIR) return descriptor;
  // With O_PATH a link is opened as itself, and fails only as no directory: say what it is.
  struct stat info;
  if (fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
    errno = ELOOP;
  } else {
    errno = ENOTDIR;
  }
  return -1;
}

}  // namespace

bool StateDirectory::Open(const char* call) {
  const char* value = getenv(kStateRootVariable);
  if (value == nullptr || *value == '\0') {
    errno = ENOENT;
    return false;
  }
  root_ = standin::UniqueFd(open(value, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root_.valid()) return false;
  path_ = value;
  while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
  standin::UniqueFd faults;
  std::string name;
  struct stat info;
  if (OpenDirectoryOf(std::string(kFaultDirectoryPath) + "/" + call, &faults, &name) &&
      fstatat(faults.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EIO;
    return false;
  }
  return true;
}

bool StateDirectory::OpenDirectoryOf(const std::string& platformPath, standin::UniqueFd* directory,
                                     std::string* name, bool* missingOnTheWay) const {
  if (missingOnTheWay != nullptr) *missingOnTheWay = false;
  std::vector<std::string> components;
  if (!SplitPath(platformPath, &components)) {
    errno = EINVAL;
    return false;
  }
  // The walk's first step opens a descriptor of its own, so the call keeps root_; the loop below
  // replaces it step by step.
  standin::UniqueFd current(components.size() == 1 ? fcntl(root_.get(), F_DUPFD_CLOEXEC, 0)
                                                   : OpenSubdirectory(root_.get(), components[0]));
  if (!current.valid()) {
    if (missingOnTheWay != nullptr) *missingOnTheWay = errno == ENOENT;
    return false;
  }
  for (size_t i = 1; i + 1 < components.size(); ++i) {
    current = standin::UniqueFd(OpenSubdirectory(current.get(), components[i]));
    if (!current.valid()) {
      if (missingOnTheWay != nullptr) *missingOnTheWay = errno == ENOENT;
      return false;
    }
  }
  *directory = std::move(current);
  *name = components.back();
  return true;
}

}  // namespace quav_sim
