// Making and arranging a temporary appliance state directory.
#include "tests/support/appliance_state.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

ApplianceState::ApplianceState() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "webapi-host-state-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a state directory");
  root_ = pattern;
  std::filesystem::copy(DEFAULT_STATE_DIR, root_, std::filesystem::copy_options::recursive);
}

ApplianceState::~ApplianceState() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void ApplianceState::Write(const std::string& relative, const std::string& text) const {
  std::filesystem::path path = std::filesystem::path(root_) / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::trunc) << text;
}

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
    if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
  }
  return "<absent>";
}

void ApplianceState::InjectFault(const std::string& call) const {
  Write("sim/fail/" + call, "");
}

void ApplianceState::MarkRsyncDaemonAlive() const {
  Write("var/run/rsyncd.pid", std::to_string(getpid()) + "\n");
}
