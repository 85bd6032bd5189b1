// Reads pid files in the state directory and asks the kernel whether their processes exist.
#include "standins/appliance/files/pid_file.h"

#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <sys/types.h>

#include "standins/appliance/files/text_file.h"
#include "standins/system/decimal.h"

namespace quav_sim {
namespace {

constexpr size_t kMaxPidFileBytes = 64;

// A pid file holds a positive decimal pid, optionally followed by blanks and newlines.
bool ParsePid(const std::string& text, pid_t* pid) {
  const size_t end = text.find_last_not_of(" \t\r\n") + 1;  // npos + 1: all blank, nothing left
  uint32_t value = 0;
  if (!standin::ParseDecimal(std::string_view(text).substr(0, end), &value) || value == 0 ||
      value > INT32_MAX) {
    return false;
  }
  *pid = static_cast<pid_t>(value);
  return true;
}

}  // namespace

bool PidFileNamesLiveProcess(const StateDirectory& state, const std::string& platformPath) {
  standin::UniqueFd directory;
  std::string name;
  if (!state.OpenDirectoryOf(platformPath, &directory, &name)) return false;
  std::string text;
  pid_t pid = 0;
  if (ReadSmallFile(directory.get(), name, kMaxPidFileBytes, &text) != ReadOutcome::kRead ||
      !ParsePid(text, &pid)) {
    return false;
  }
  // Signal 0 only asks whether the process exists; EPERM means it does, under another user.
  return kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace quav_sim
