// Reads one process's owner, program, name, state and start time from /proc.
#include "standins/appliance/daemon/process_facts.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "standins/system/decimal.h"
#include "standins/system/unique_fd.h"

namespace quav_sim {
namespace {

// A stat line is a few hundred bytes: a pid, a name of at most 15 bytes and some fifty numbers.
constexpr size_t kMaxStatLineBytes = 2048;
// The start time is field 22 of the line; the state, field 3, is the first after the name.
constexpr int kFieldsFromStateToStart = 19;
constexpr int64_t kNanosecondsPerSecond = 1000000000;

bool Malformed() {
  errno = EBADMSG;
  return false;
}

// Clock ticks since boot to nanoseconds, without the overflow that multiplying first would meet
// after three years of uptime.
int64_t TicksToNanoseconds(uint64_t ticks, int64_t ticksPerSecond) {
  const auto perSecond = static_cast<uint64_t>(ticksPerSecond);
  return static_cast<int64_t>(ticks / perSecond) * kNanosecondsPerSecond +
         static_cast<int64_t>(ticks % perSecond) * kNanosecondsPerSecond / ticksPerSecond;
}

// "pid (name) state ppid ... starttime ...": the name may hold blanks and parentheses, so it ends
// at the line's last ')'.
bool ParseStatLine(std::string_view line, ProcessFacts* facts) {
  const size_t open = line.find('(');
  const size_t close = line.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
      close + 2 >= line.size()) {
    return Malformed();
  }
  facts->name.assign(line.substr(open + 1, close - open - 1));
  std::string_view rest = line.substr(close + 2);
  const char state = rest[0];
  facts->ended = state == 'Z' || state == 'X';
  for (int field = 0; field < kFieldsFromStateToStart; ++field) {
    const size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return Malformed();
    rest.remove_prefix(blank + 1);
  }
  uint64_t ticks = 0;
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  if (ticksPerSecond <= 0 || !standin::ParseDecimal(rest.substr(0, rest.find(' ')), &ticks)) {
    return Malformed();
  }
  facts->startedNanoseconds = TicksToNanoseconds(ticks, ticksPerSecond);
  return true;
}

// One read: the kernel hands the whole line to a buffer that can hold it.
bool ReadStatLine(int processDirectory, ProcessFacts* facts) {
  standin::UniqueFd stat(openat(processDirectory, "stat", O_RDONLY | O_CLOEXEC));
  if (!stat.valid()) return false;
  char line[kMaxStatLineBytes];
  ssize_t length = 0;
  do {
    length = read(stat.get(), line, sizeof(line));
  } while (length < 0 && errno == EINTR);
  if (length < 0) return false;
  if (length == 0 || line[length - 1] != '\n') return Malformed();
  return ParseStatLine(std::string_view(line, static_cast<size_t>(length) - 1), facts);
}

}  // namespace

bool ReadProcessFacts(pid_t pid, ProcessFacts* facts) {
  const std::string path = "/proc/" + std::to_string(pid);  // short enough to stay inline
  standin::UniqueFd directory(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!directory.valid()) return false;
  struct stat info;
  if (fstat(directory.get(), &info) != 0) return false;
  facts->effectiveUser = info.st_uid;
  if (!ReadStatLine(directory.get(), facts)) return false;
  facts->program.clear();
  facts->programHidden = false;
  char target[PATH_MAX];
  const ssize_t length = readlinkat(directory.get(), "exe", target, sizeof(target));
  if (length >= 0) {
    facts->program.assign(target, static_cast<size_t>(length));
    return true;
  }
  // The kernel shows the program only to those who may trace the process (EACCES, asked first),
  // and has none to show for an ended process (ENOENT).
  if (errno == EACCES) facts->programHidden = true;
  return errno == EACCES || (errno == ENOENT && facts->ended);
}

}  // namespace quav_sim
