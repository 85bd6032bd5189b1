// The emulator's share of every process's threads, measured with a single-threaded probe.
#include <stdio.h>

#include <stdexcept>

#include "tests/support/program_command.h"
#include "tests/support/program_threads.h"

namespace {

int MeasureEmulatorThreads() {
  FILE* probe = popen(ProgramShellCommand({THREAD_PROBE_PATH}).c_str(), "r");
  if (probe == nullptr) throw std::runtime_error("cannot start the thread probe");
  int threads = -1;
  const int fields = fscanf(probe, "%d", &threads);
  const int status = pclose(probe);
  if (fields != 1 || status != 0 || threads < 1) {
    throw std::runtime_error("the thread probe did not report its threads");
  }
  return threads - 1;  // the probe itself runs one thread
}

}  // namespace

int EmulatorThreadCount() {
  static const int count = MeasureEmulatorThreads();
  return count;
}
