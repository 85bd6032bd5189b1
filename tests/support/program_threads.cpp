// The emulator's share of every process's threads, measured with a single-threaded probe.
#include "tests/support/program_threads.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/program_command.h"

namespace {

// Runs the probe the way the tests run programs and returns what it printed.
std::string ProbeOutput() {
  CapturedRun run = RunCapturingOutput(ProgramCommand({THREAD_PROBE_PATH}), Captured::kStdoutAlone);
  if (run.exit_code != 0) throw std::runtime_error("the thread probe failed: " + run.output);
  return run.output;
}

int MeasureEmulatorThreads() {
  const std::string printed = ProbeOutput();
  char* end = nullptr;
  const long threads = std::strtol(printed.c_str(), &end, 10);
  // end still at the start means that no digits were read. A running process has at least one
  // thread, so less than 1 is refused too.
  if (end == printed.c_str() || threads < 1) {
    throw std::runtime_error("the thread probe reported no thread count: " + printed);
  }
  // A probe that reports 3 means 2 emulator threads; run directly it reports 1, which gives 0.
  return static_cast<int>(threads) - 1;  // the probe itself runs one thread
}

}  // namespace

int EmulatorThreadCount() {
  // The probe runs on the first call and its result is kept for the life of the process. If
  // measuring throws, nothing is stored and the next call tries again.
  static const int count = MeasureEmulatorThreads();
  return count;
}
