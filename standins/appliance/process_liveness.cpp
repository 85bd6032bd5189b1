// libquavcore: tells whether the process named by a pid file in the state directory is alive.
#include <errno.h>
#include <signal.h>
#include <sys/types.h>

#include <string>

#include "platform/quavcore.h"
#include "standins/appliance/c_boundary.h"
#include "standins/appliance/export.h"
#include "standins/appliance/state_root.h"
#include "standins/appliance/text_file.h"

namespace {

constexpr size_t kMaxPidFileBytes = 64;

// A pid file holds a positive decimal pid, optionally followed by blanks and newlines.
bool ParsePid(const std::string& text, pid_t* pid) {
  size_t end = text.find_first_not_of("0123456789");
  if (end == std::string::npos) end = text.size();
  if (end == 0 || end > 10 || text.find_first_not_of(" \t\r\n", end) != std::string::npos) {
    return false;
  }
  long long value = std::stoll(text.substr(0, end));
  if (value <= 0 || value > INT32_MAX) return false;
  *pid = static_cast<pid_t>(value);
  return true;
}

int IsAlive(const char* pidFile) {
  using namespace quav_sim;
  StateDirectory state;
  UniqueFd directory;
  std::string name;
  if (pidFile == nullptr || !state.Open("QLIBCProcAliveByPidFile") ||
      !state.OpenDirectoryOf(pidFile, &directory, &name)) {
    return 0;
  }
  std::string text;
  pid_t pid = 0;
  if (ReadSmallFile(directory.get(), name, kMaxPidFileBytes, &text) != ReadOutcome::kRead ||
      !ParsePid(text, &pid)) {
    return 0;
  }
  // Signal 0 only asks whether the process exists; EPERM means it does, under another user.
  return kill(pid, 0) == 0 || errno == EPERM ? 1 : 0;
}

}  // namespace

extern "C" QUAV_SIM_EXPORT int QLIBCProcAliveByPidFile(const char* pidFile) try {
  return IsAlive(pidFile);
} catch (...) {
  return quav_sim::FailedByThrow(0);
}
