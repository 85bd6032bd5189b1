// The emulator's share of every process's threads, measured with a single-threaded probe.
#include "tests/support/program_threads.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/program_command.h"

namespace {

// Runs the probe the way the tests run programs and returns what it printed.
std::string ProbeOutput() {
  // Going through ProgramCommand makes the probe run under the same emulator as the host, so its
  // extra threads show up in the count.
  std::vector<std::string> words = ProgramCommand({THREAD_PROBE_PATH});
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string printed;
  char buffer[64];
  for (;;) {
    const ssize_t count = read(out[0], buffer, sizeof(buffer));
    if (count > 0) {
      printed.append(buffer, static_cast<size_t>(count));
    } else if (count == 0 || errno != EINTR) {
      break;
    }
  }
  close(out[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the thread probe failed: " + printed);
  }
  return printed;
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
