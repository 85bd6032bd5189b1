// Opens the state directory named by QUAV_SIM_ROOT and reaches the files and directories below it.
#include "standins/appliance/files/state_root.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string_view>

#include "standins/appliance/files/open_beneath.h"
#include "standins/appliance/files/state_paths.h"

namespace quav_sim {
namespace {

constexpr size_t kRefused = std::string_view::npos;

// Where an appliance path starts below the state directory, past its leading slashes; kRefused for
// a ".." component (it could leave the state directory), a NUL byte, or a path that names no file
// at its end (empty, or ending in "/" or ".").
size_t StartBelowRoot(std::string_view path) {
  size_t start = kRefused;
  size_t componentStart = 0;
  for (size_t at = 0;; ++at) {
    if (at < path.size() && path[at] != '/') {
      if (path[at] == '\0') return kRefused;
      if (start == kRefused) start = at;
      continue;
    }
    const std::string_view component = path.substr(componentStart, at - componentStart);
    if (component == "..") return kRefused;
    if (at == path.size()) return component.empty() || component == "." ? kRefused : start;
    componentStart = at + 1;
  }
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
  // One look serves the fault marker and every tester's file of the call. Without the directory
  // (the usual state) there is neither, which a lookup that opens nothing tells at half the cost.
  const char* simulation = kSimulationDirectoryPath + 1;
  struct stat entry;
  if (fstatat(root_.get(), simulation, &entry, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
    simulationError_ = ENOENT;
    return true;
  }
  simulation_ = standin::UniqueFd(OpenBeneath(root_.get(), simulation, O_PATH | O_DIRECTORY));
  simulationError_ = simulation_.valid() ? 0 : errno;
  if (!simulation_.valid()) return true;
  // The marker may be of any type, a link among them, which O_PATH opens as itself.
  const std::string marker = std::string(kFaultDirectoryName) + "/" + call;
  if (standin::UniqueFd(OpenBeneath(simulation_.get(), marker.c_str(), O_PATH)).valid()) {
    errno = EIO;
    return false;
  }
  return true;
}

int StateDirectory::SimulationDirectory() const {
  if (!simulation_.valid()) errno = simulationError_;
  return simulation_.get();
}

bool StateDirectory::OpenDirectoryOf(const std::string& platformPath, standin::UniqueFd* directory,
                                     std::string* name, bool* missingOnTheWay) const {
  if (missingOnTheWay != nullptr) *missingOnTheWay = false;
  const size_t start = StartBelowRoot(platformPath);
  if (start == kRefused) {
    errno = EINVAL;
    return false;
  }
  const size_t lastSlash = platformPath.rfind('/');
  // A path of one component lies in the state directory itself, which is opened anew so that the
  // call keeps its own descriptor.
  const std::string way = lastSlash == std::string::npos || lastSlash < start
                              ? std::string(".")
                              : platformPath.substr(start, lastSlash - start);
  standin::UniqueFd opened(OpenBeneath(root_.get(), way.c_str(), O_PATH | O_DIRECTORY));
  if (!opened.valid()) {
    if (missingOnTheWay != nullptr) *missingOnTheWay = errno == ENOENT;
    return false;
  }
  *directory = std::move(opened);
  *name = platformPath.substr(lastSlash + 1);
  return true;
}

bool StateDirectory::OpenFile(const char* platformPath, int flags, standin::UniqueFd* file) const {
  const size_t start = StartBelowRoot(platformPath);
  if (start == kRefused) {
    errno = EINVAL;
    return false;
  }
  *file = standin::UniqueFd(OpenBeneath(root_.get(), platformPath + start, flags));
  return file->valid();
}

StateFile::StateFile(const StateDirectory& state, const char* platformPath, int flags) {
  if (!state.OpenFile(platformPath, flags, &descriptor_)) error_ = errno;
}

int StateFile::Get() const {
  if (!descriptor_.valid()) errno = error_;
  return descriptor_.get();
}

}  // namespace quav_sim
