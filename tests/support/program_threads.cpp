// Thread counts of programs under test, from /proc, less the emulator's own threads.
#include "tests/support/program_threads.h"

#include <dirent.h>
#include <stdio.h>

#include <stdexcept>
#include <string>

#include "tests/support/program_command.h"

namespace {

int TaskCount(const std::string& task_directory) {
  DIR* tasks = opendir(task_directory.c_str());
  if (tasks == nullptr) return -1;
  int count = 0;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

int MeasureEmulatorThreads() {
  FILE* probe = popen(ProgramShellCommand({THREAD_PROBE_PATH}).c_str(), "r");
  if (probe == nullptr) throw std::runtime_error("cannot start the thread probe");
  int tasks = -1;
  const int fields = fscanf(probe, "%d", &tasks);
  const int status = pclose(probe);
  if (fields != 1 || status != 0 || tasks < 1) {
    throw std::runtime_error("the thread probe did not report its threads");
  }
  return tasks - 1;  // the probe itself has one thread
}

}  // namespace

int EmulatorThreadCount() {
  static const int count = MeasureEmulatorThreads();
  return count;
}

int ProgramThreadCount(pid_t pid) {
  const int tasks = TaskCount("/proc/" + std::to_string(pid) + "/task");
  return tasks < 0 ? -1 : tasks - EmulatorThreadCount();
}
