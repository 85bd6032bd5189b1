// A program managed through the console on its standard input and output, as vde_switch and
// wirefilter are: each command is answered by lines that end with one holding a four-digit code,
// 1000 for success. Both programs end at the end of their input, so they go with the test.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

class SpawnedProgram;

class ConsoleProgram {
 public:
  // Starts the program and returns once its console answers: it has set up its devices and
  // sockets, which it does before it reads its console. Throws std::runtime_error when it ends or
  // does not answer within a bound.
  explicit ConsoleProgram(const std::vector<std::string>& words);
  // Ends the program (SIGTERM) and reaps it.
  ~ConsoleProgram();
  ConsoleProgram(const ConsoleProgram&) = delete;
  ConsoleProgram& operator=(const ConsoleProgram&) = delete;

  // Sends one command and returns the program's answer, once it has carried it out. Throws
  // std::runtime_error when it answers with another code than 1000, ends or does not answer.
  std::string Command(const std::string& command);
  pid_t pid() const;

 private:
  // Takes one whole answer from what was read, if it holds one, and whether it reports success.
  bool TakeAnswer(std::string* answer, bool* succeeded);
  // Reads what the program says next, waiting up to a bound; false at its end or the bound.
  bool ReadMore();

  std::string name_;
  std::unique_ptr<SpawnedProgram> program_;
  int output_ = -1;     // the reading end of the program's standard output
  std::string unread_;  // what it said past the last answer
};
