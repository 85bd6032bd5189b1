// Reads pid files in the state directory and asks /proc whether the daemon that wrote one is still
// behind its pid.
#include "standins/appliance/daemon/pid_file.h"

#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <string>

#include "standins/appliance/daemon/process_facts.h"
#include "standins/appliance/daemon/verified_daemons.h"
#include "standins/appliance/files/text_file.h"
#include "standins/system/decimal.h"

namespace quav_sim {
namespace {

constexpr size_t kMaxPidFileBytes = 64;
constexpr int64_t kNanosecondsPerSecond = 1000000000;
constexpr char kRemovedSuffix[] = " (deleted)";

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

int64_t Nanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * kNanosecondsPerSecond + time.tv_nsec;
}

// A file time (wall clock) on the boot clock that process start times count in, by the clocks'
// offset now. Setting the wall clock shifts that offset: a clock set back after the daemon started
// only loosens the start-time rule, the others still hold; one set forward by more than the slack
// makes the daemon seem to have started after its pid file, so it reads as gone until it restarts
// and writes the file anew.
int64_t OnTheBootClock(const timespec& wallClockTime) {
  timespec wallNow{};
  timespec bootNow{};
  clock_gettime(CLOCK_REALTIME, &wallNow);
  clock_gettime(CLOCK_BOOTTIME, &bootNow);
  return Nanoseconds(wallClockTime) - (Nanoseconds(wallNow) - Nanoseconds(bootNow));
}

bool RunsTheRsyncProgram(const ProcessFacts& process) {
  if (process.programHidden) return process.name == kRsyncProcessName;
  const std::string program(kRsyncProgram);
  return process.program == program || process.program == program + kRemovedSuffix;
}

// Whether the process is one that the daemon's pid file may name: the start-time rule aside, which
// depends on the file.
bool CouldBeTheDaemon(const ProcessFacts& process) {
  return process.effectiveUser == 0 && !process.ended && RunsTheRsyncProgram(process);
}

}  // namespace

bool PidFileNamesLiveProcess(const StateDirectory& state, const char* platformPath, uid_t askedBy) {
  return PidFileNamesLiveProcess(StateFile(state, platformPath, kReadingFlags), askedBy);
}

bool PidFileNamesLiveProcess(const StateFile& opened, uid_t askedBy) {
  std::string text;
  struct stat pidFile;
  pid_t pid = 0;
  if (ReadStateFile(opened, kMaxPidFileBytes, &text, &pidFile) != ReadOutcome::kRead ||
      !ParsePid(text, &pid)) {
    return false;
  }
  int64_t started = 0;
  if (!RecallVerifiedDaemon(pid, askedBy, &started)) {
    DaemonCandidate candidate(pid);
    ProcessFacts process;
    if (!ReadProcessFacts(pid, &process) || !CouldBeTheDaemon(process)) return false;
    started = process.startedNanoseconds;
    candidate.Remember(askedBy, started);
  }
  return started <= OnTheBootClock(pidFile.st_mtim) + kPidFileTimeSlackNanoseconds;
}

}  // namespace quav_sim
