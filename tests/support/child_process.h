// Child processes of a test: a program started from its words, with each standard stream where the
// test wants it, read as the output comes and reaped; and a function run in a forked child.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

class SpawnedProgram {
 public:
  // Where one of the program's standard streams goes when it is not a descriptor of the test's
  // (>= 0), which the program then gets in its place.
  static constexpr int kInherit = -1;     // the test's own
  static constexpr int kNull = -2;        // /dev/null
  static constexpr int kPipe = -3;        // a pipe this object holds: WriteInput(), output()
  static constexpr int kWithOutput = -4;  // stderr only: wherever stdout goes

  struct Options {
    std::vector<std::string> environment;  // "NAME=value" added to the test's own
    int input = kNull;
    int output = kPipe;
    int errors = kWithOutput;
    bool newSession = false;  // no controlling terminal to prompt on
  };

  // Starts words[0] (looked up on PATH) with the rest as its arguments; the descriptors this
  // process opened with O_CLOEXEC stay out of it. Throws std::runtime_error when it cannot.
  SpawnedProgram(const std::vector<std::string>& words, const Options& options);
  explicit SpawnedProgram(const std::vector<std::string>& words)
      : SpawnedProgram(words, Options()) {}
  // Kills the program if it still runs and reaps it.
  ~SpawnedProgram();
  SpawnedProgram(const SpawnedProgram&) = delete;
  SpawnedProgram& operator=(const SpawnedProgram&) = delete;

  pid_t pid() const { return pid_; }
  bool Running() const { return pid_ > 0; }
  // Whether the program still runs; one that has ended is reaped, its output left to read.
  bool Alive();

  // Reads the output until it holds text; false when the output ended first, or after a bound
  // that only a hung program reaches.
  bool WaitForOutput(const std::string& text);
  void WriteInput(const std::string& text) const;
  void CloseInput();
  void Kill(int signal) const;
  // Closes the input, reads the output to its end and reaps the program: its exit code, or 128 +
  // its signal.
  int Wait();
  // Sends the signal and reaps the program, leaving its output unread (a daemon's children may
  // hold it open): its wait status, or -1 when it no longer ran.
  int Stop(int signal);
  const std::string& output() const { return output_; }

 private:
  // Reads what is there, waiting up to the bound; false at the output's end.
  bool ReadSome();
  // waitpid for the program, again when a signal interrupts it; its wait status.
  int Reap();

  pid_t pid_ = -1;
  int input_ = -1;
  int output_fd_ = -1;
  std::string output_;
};

struct CapturedRun {
  int exit_code = -1;  // 128 + the signal when one ended it
  std::string output;  // stdout, with stderr unless it was left to the test's
};

enum class Captured { kStdoutAndStderr, kStdoutAlone };

// Runs a program to its end with its output kept, for tests of programs and scripts that report in
// one line.
CapturedRun RunCapturingOutput(const std::vector<std::string>& words,
                               const SpawnedProgram::Options& options);
CapturedRun RunCapturingOutput(const std::vector<std::string>& words,
                               Captured captured = Captured::kStdoutAndStderr);

// Runs body in a forked child and returns its result as the child's exit status (0 to 255), or -1
// when the child died of a signal.
int RunInChild(const std::function<int()>& body);

// As RunInChild, with the child's effective user and group switched to "nobody" (65534) first.
int RunAsUnprivileged(const std::function<int()>& body);
