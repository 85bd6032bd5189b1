// Finding the pids controller, making the group and reading its counters.
#include "tests/faulty_link/pids_cgroup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tests/support/file_text.h"

namespace {

// Writes text to a control file in one write, as the kernel takes them; errno's text on failure.
std::string WriteControl(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text << std::flush;
  return out ? std::string() : path + ": " + std::strerror(errno);
}

bool HasWord(const std::string& text, const std::string& word) {
  std::istringstream words(text);
  std::string each;
  while (words >> each) {
    if (each == word) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<PidsCgroup> PidsCgroup::Make(int maxTasks, std::string* reason) {
  std::string parent;
  if (HasWord(FileText("/sys/fs/cgroup/cgroup.controllers"), "pids")) {
    parent = "/sys/fs/cgroup";
    // A group of v2 gets a controller only where its parent hands it down.
    if (!HasWord(FileText(parent + "/cgroup.subtree_control"), "pids")) {
      const std::string problem = WriteControl(parent + "/cgroup.subtree_control", "+pids");
      if (!problem.empty()) {
        *reason = problem;
        return nullptr;
      }
    }
  } else if (access("/sys/fs/cgroup/pids/cgroup.procs", W_OK) == 0) {
    parent = "/sys/fs/cgroup/pids";
  } else {
    *reason = "no pids controller under /sys/fs/cgroup";
    return nullptr;
  }
  std::string directory = parent + "/faulty-link-test-" + std::to_string(getpid());
  if (mkdir(directory.c_str(), 0755) != 0) {
    *reason = directory + ": " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<PidsCgroup> group(new PidsCgroup(directory, parent));
  const std::string problem = WriteControl(directory + "/pids.max", std::to_string(maxTasks));
  if (!problem.empty()) {
    *reason = problem;
    return nullptr;
  }
  return group;
}

PidsCgroup::~PidsCgroup() {
  std::istringstream left(FileText(directory_ + "/cgroup.procs"));
  std::string pid;
  while (left >> pid) WriteControl(parent_ + "/cgroup.procs", pid);
  rmdir(directory_.c_str());
}

void PidsCgroup::Join(pid_t pid) const {
  const std::string problem = WriteControl(directory_ + "/cgroup.procs", std::to_string(pid));
  if (!problem.empty()) throw std::runtime_error("joining the pids group: " + problem);
}

long PidsCgroup::Current() const {
  return std::stol(FileText(directory_ + "/pids.current"));
}

long PidsCgroup::RefusedForks() const {
  // "max N": the forks the limit refused.
  std::istringstream events(FileText(directory_ + "/pids.events"));
  std::string name;
  long count = 0;
  while (events >> name >> count) {
    if (name == "max") return count;
  }
  return 0;
}
