// Counts the threads a program started itself. A sanitizer runtime may add a background thread of
// its own to a process (ThreadSanitizer does in every forked child); a test that means "the program
// runs one thread" must not count it. An emulator running a cross build's program (qemu-arm) adds
// threads of its own to every process too, which nothing marks: EmulatorThreadCount says how many.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <fstream>
#include <string>

namespace program_threads {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The sanitizer runtimes start their own threads with every signal blocked, so that they never take
// a signal meant for the program; glibc keeps SIGKILL, SIGSTOP and its own two signals unblockable.
constexpr char kEverySignalBlocked[] = "fffffffe7ffbfeff";

inline bool IsSanitizerThread(const std::string& taskDirectory) {
  std::ifstream status(taskDirectory + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigBlk:", 0) == 0) return line.find(kEverySignalBlocked) != std::string::npos;
  }
  return false;
}

}  // namespace program_threads

// The threads of process pid (0: this process) that its program started, main thread included; -1
// when the process cannot be read. Outside sanitized builds every thread counts.
inline int ProgramThreadCount(pid_t pid = 0) {
  const std::string tasks =
      pid == 0 ? std::string("/proc/self/task") : "/proc/" + std::to_string(pid) + "/task";
  DIR* directory = opendir(tasks.c_str());
  if (directory == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(directory)) {
    if (entry->d_name[0] == '.') continue;
    if (program_threads::kSanitized &&
        program_threads::IsSanitizerThread(tasks + "/" + entry->d_name)) {
      continue;
    }
    ++count;
  }
  closedir(directory);
  return count;
}

// The threads the emulator adds to each process it runs (0 without an emulator), learnt once from
// a single-threaded probe program started the way the tests start programs. In
// test_program_threads.
int EmulatorThreadCount();
