// Temporary state directories and child processes for the simulated appliance's tests.
#include "tests/standins/appliance/state_directory.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace quav_sim_test {
namespace fs = std::filesystem;

// Builds a throwaway tree that stands for the appliance's root directory, and runs functions in
// forked children. The constructor publishes the tree through one environment variable, which the
// destructor clears, so only one instance should live at a time in a process. The file helpers
// reach the tree through PathOf, whereas ListDirectory takes a host path as it is.
// RunAsUnprivileged wraps its body for RunInChild, so the ids change in the child and the test's
// own process keeps its rights.
StateDirectory::StateDirectory() {
  std::string pattern = (fs::temp_directory_path() / "quav-sim-test.XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern must be writable and afterwards holds
  // the path that was made.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  // Readable by the unprivileged users some tests switch to.
  chmod(root_.c_str(), 0755);
  setenv("QUAV_SIM_ROOT", root_.c_str(), 1);
}

StateDirectory::~StateDirectory() {
  unsetenv("QUAV_SIM_ROOT");
  std::error_code ignored;
  // The overload with an error code reports a failed removal there; an exception leaving a
  // destructor would end the test program.
  fs::remove_all(root_, ignored);
}

void StateDirectory::CopyDefaultState() {
  // No overwrite option is given, so a file that already exists in the tree makes the copy throw:
  // call this before writing any of the same files.
  fs::copy(QUAV_SIM_DEFAULT_STATE, root_, fs::copy_options::recursive);
  // The default volumes' directories and their sync folders, which scripts/prepare-state makes for
  // the rsync daemon.
  fs::create_directories(root_ + "/share/DataVol1/mvx");
  fs::create_directories(root_ + "/share/USBDisk1/mvx");
}

std::string StateDirectory::PathOf(const std::string& appliancePath) const {
  // Plain concatenation, so the appliance path must begin with a slash. Joining with fs::path's
  // operator would drop root_ in front of an absolute path.
  return root_ + appliancePath;
}

void StateDirectory::Write(const std::string& appliancePath, const std::string& contents) const {
  fs::path path = PathOf(appliancePath);
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

std::string StateDirectory::Read(const std::string& appliancePath) const {
  std::ifstream file(PathOf(appliancePath), std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

bool StateDirectory::Exists(const std::string& appliancePath) const {
  // The link itself is looked at, so a dangling symbolic link counts as existing.
  return fs::exists(fs::symlink_status(PathOf(appliancePath)));
}

void StateDirectory::Remove(const std::string& appliancePath) const {
  fs::remove_all(PathOf(appliancePath));
}

void StateDirectory::InjectFault(const std::string& functionName) const {
  Write("/sim/fail/" + functionName, "");
}

int RunInChild(const std::function<int()>& body) {
  pid_t child = fork();
  if (child < 0) return -1;
  // _exit skips the exit handlers and the stdio buffers inherited from the parent, which would
  // otherwise run or be written twice. Only the low eight bits of the result survive: 256 arrives
  // as 0.
  if (child == 0) _exit(body());
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int RunAsUnprivileged(const std::function<int()>& body) {
  return RunInChild([&body] {
    constexpr id_t kNobody = 65534;
    // The group goes first, because a process whose effective uid is no longer 0 may not change
    // it. The -1 arguments keep the real and saved ids. A failed switch yields 100, so a body
    // should not use that value itself.
    if (setresgid(-1, kNobody, -1) != 0 || setresuid(-1, kNobody, -1) != 0) return 100;
    return body();
  });
}

std::string ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  // The iterator's order is unspecified; sorting lets callers compare with a literal.
  std::sort(names.begin(), names.end());
  std::string listing;
  for (const std::string& name : names) listing += name + "\n";
  return listing;
}

}  // namespace quav_sim_test
