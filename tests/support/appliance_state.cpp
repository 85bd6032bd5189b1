// Making and arranging a temporary appliance state directory.
#include "tests/support/appliance_state.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "tests/support/child_process.h"
#include "tests/support/program_command.h"

namespace {

// Runs a command to its end, its output dropped and its errors left on the test's stderr; true when
// it exited 0.
bool RunQuietly(std::vector<std::string> command) {
  return RunCapturingOutput(std::move(command), Captured::kStdoutAlone).exit_code == 0;
}

}  // namespace

ApplianceState::ApplianceState(const std::vector<std::string>& options) : options_(options) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "webapi-host-state-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a state directory");
  parent_ = pattern;
  // Reachable by the account the host's workers run as, wherever the checkout lives.
  if (chmod(parent_.c_str(), 0755) != 0) throw std::runtime_error("cannot open " + parent_);
  root_ = parent_ + "/state";
  // A path that does not exist yet: the script makes a fresh copy of the default state.
  Prepare();
}

void ApplianceState::Prepare() const {
  std::vector<std::string> command{PREPARE_STATE_SCRIPT, root_};
  command.insert(command.end(), options_.begin(), options_.end());
  if (!RunQuietly(command)) throw std::runtime_error("cannot prepare " + root_);
}

ApplianceState::~ApplianceState() {
  std::error_code ignored;
  std::filesystem::remove_all(parent_, ignored);
}

void ApplianceState::CheckTree() const {
  // The check is a built program and may need the emulator in front, while the preparing script is
  // run directly.
  if (!RunQuietly(ProgramCommand({CHECK_STATE_PROGRAM, root_}))) {
    throw std::runtime_error("the appliance's check refuses " + root_);
  }
}

std::vector<std::string> ApplianceState::Environment() const {
  // Fits in front of a command, for instance as HostProcess's wrapper: env sets the variable and
  // then runs the words after it.
  return {"env", "QUAV_SIM_ROOT=" + root_};
}

void ApplianceState::Write(const std::string& relative, const std::string& text) const {
  // relative must not begin with a slash, because joining an absolute path would discard root_.
  std::filesystem::path path = std::filesystem::path(root_) / relative;
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the text can be read back as soon
  // as Write returns.
  std::ofstream(path, std::ios::trunc) << text;
}

// A missing file and an empty one both read as an empty string.
std::string ApplianceState::Read(const std::string& relative) const {
  std::ifstream file(std::filesystem::path(root_) / relative);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

std::string ApplianceState::ValueOf(const std::string& relative, const std::string& key) const {
  std::istringstream lines(Read(relative));
  std::string line;
  while (std::getline(lines, line)) {
    // The first matching line wins, and "=" belongs to the match, so "port" does not find
    // "ports=1". A line "port=" gives an empty value, which differs from "<absent>".
    if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
  }
  return "<absent>";
}

void ApplianceState::InjectFault(const std::string& call) const {
  Write("sim/fail/" + call, "");
}

void ApplianceState::MarkRsyncDaemonAlive() const {
  // The pid stays alive for as long as the test itself runs.
  Write("var/run/rsyncd.pid", std::to_string(getpid()) + "\n");
}
