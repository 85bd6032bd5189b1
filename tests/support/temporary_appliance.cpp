// Making, arranging and removing a temporary appliance state directory.
#include "tests/support/temporary_appliance.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "tests/support/child_process.h"
#include "tests/support/program_command.h"

namespace fs = std::filesystem;

namespace {

// Runs a command to its end, its output dropped and its errors left on the test's stderr; true when
// it exited 0.
bool RunQuietly(const std::vector<std::string>& command) {
  return RunCapturingOutput(command, Captured::kStdoutAlone).exit_code == 0;
}

}  // namespace

TemporaryAppliance::TemporaryAppliance(Contents contents,
                                       const std::vector<std::string>& prepareOptions)
    : prepareOptions_(prepareOptions) {
  std::string pattern = (fs::temp_directory_path() / "quav-sim-appliance.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a state directory");
  parent_ = pattern;
  // Reachable by the accounts that tests and the host's workers switch to, wherever the checkout
  // lives.
  if (chmod(parent_.c_str(), 0755) != 0) throw std::runtime_error("cannot open " + parent_);
  root_ = parent_ + "/state";
  if (contents == Contents::kPreparedByScript) {
    // A path that does not exist yet: the script makes a fresh copy of the default state.
    Prepare();
  } else if (mkdir(root_.c_str(), 0755) != 0 || chmod(root_.c_str(), 0755) != 0) {
    throw std::runtime_error("cannot make " + root_);
  }
  setenv("QUAV_SIM_ROOT", root_.c_str(), 1);
}

TemporaryAppliance::~TemporaryAppliance() {
  rsyncStandIn_.reset();
  unsetenv("QUAV_SIM_ROOT");
  std::error_code ignored;
  fs::remove_all(parent_, ignored);
}

void TemporaryAppliance::Prepare() const {
  std::vector<std::string> command{PREPARE_STATE_SCRIPT, root_, "--admission-program",
                                   ADMISSION_PROGRAM};
  command.insert(command.end(), prepareOptions_.begin(), prepareOptions_.end());
  if (!RunQuietly(command)) throw std::runtime_error("cannot prepare " + root_);
}

void TemporaryAppliance::CopyDefaultState() const {
  fs::copy(QUAV_SIM_DEFAULT_STATE, root_, fs::copy_options::recursive);
  // The default volumes' directories and their sync folders, which scripts/prepare-state makes for
  // the rsync daemon.
  fs::create_directories(root_ + "/share/DataVol1/mvx");
  fs::create_directories(root_ + "/share/USBDisk1/mvx");
}

void TemporaryAppliance::CheckTree() const {
  if (!RunQuietly(ProgramCommand({CHECK_STATE_PROGRAM, root_}))) {
    throw std::runtime_error("the appliance's check refuses " + root_);
  }
}

std::vector<std::string> TemporaryAppliance::Environment() const {
  return {"env", "QUAV_SIM_ROOT=" + root_};
}

std::string TemporaryAppliance::PathOf(const std::string& appliancePath) const {
  const bool relative = !appliancePath.empty() && appliancePath[0] != '/';
  return root_ + (relative ? "/" : "") + appliancePath;
}

void TemporaryAppliance::Write(const std::string& appliancePath,
                               const std::string& contents) const {
  fs::path path = PathOf(appliancePath);
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

std::string TemporaryAppliance::Read(const std::string& appliancePath) const {
  std::ifstream file(PathOf(appliancePath), std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

bool TemporaryAppliance::Exists(const std::string& appliancePath) const {
  return fs::exists(fs::symlink_status(PathOf(appliancePath)));
}

void TemporaryAppliance::Remove(const std::string& appliancePath) const {
  fs::remove_all(PathOf(appliancePath));
}

std::string TemporaryAppliance::ValueOf(const std::string& appliancePath,
                                        const std::string& key) const {
  std::istringstream lines(Read(appliancePath));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
  }
  return "<absent>";
}

void TemporaryAppliance::InjectFault(const std::string& call) const {
  Write("/sim/fail/" + call, "");
}

int TemporaryAppliance::RsyncDaemonStandInPid() const {
  if (rsyncStandIn_ == nullptr) {
    SpawnedProgram::Options options;
    options.input = SpawnedProgram::kPipe;
    // In server mode rsync first writes its protocol version, a little-endian 32-bit number below
    // 256, then waits for its client's: the version's second byte, a zero, says it runs rsync.
    auto standIn = std::make_unique<SpawnedProgram>(
        std::vector<std::string>{"rsync", "--server", "--sender", ".", "."}, options);
    if (!standIn->WaitForOutput(std::string(1, '\0'))) {
      throw std::runtime_error("rsync did not start in server mode: " + standIn->output());
    }
    rsyncStandIn_ = std::move(standIn);
  }
  return rsyncStandIn_->pid();
}

void TemporaryAppliance::MarkRsyncDaemonAlive() const {
  Write("/var/run/rsyncd.pid", std::to_string(RsyncDaemonStandInPid()) + "\n");
}
