// A program a test starts (Debian's rsync, as client or daemon), with a pipe to its standard input
// when asked and one from its output (standard output and error together).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class SpawnedProgram {
 public:
  struct Options {
    std::vector<std::string> environment;  // "NAME=value" added to the test's own
    bool pipeInput = false;                // otherwise /dev/null
    bool newSession = false;               // no controlling terminal to prompt on
  };

  // Starts argv[0] (looked up on PATH) with the arguments. Throws std::runtime_error when it
  // cannot.
  SpawnedProgram(const std::vector<std::string>& argv, const Options& options);
  explicit SpawnedProgram(const std::vector<std::string>& argv) : SpawnedProgram(argv, Options()) {}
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
  // Reads the output to its end and reaps the program: its exit code, or 128 + its signal.
  int Wait();
  // Sends the signal and reaps the program, leaving its output unread (a daemon's children may
  // hold it open).
  void Stop(int signal);
  const std::string& output() const { return output_; }

 private:
  // Reads what is there, waiting up to the bound; false at the output's end.
  bool ReadSome();

  pid_t pid_ = -1;
  int input_ = -1;
  int output_fd_ = -1;
  std::string output_;
};

// Runs a program to its end: its exit code (or 128 + signal), its output in *output.
int RunProgram(const std::vector<std::string>& argv, std::string* output,
               const SpawnedProgram::Options& options = SpawnedProgram::Options());
