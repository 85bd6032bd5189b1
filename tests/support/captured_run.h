// Runs a command to its end and keeps what it wrote, for tests of programs and scripts that
// report in one line.
#pragma once

#include <string>
#include <vector>

struct CapturedRun {
  int exit_code = -1;  // 128 + the signal when one ended it
  std::string output;  // stdout, with stderr unless it was left to the test's
};

enum class Captured { kStdoutAndStderr, kStdoutAlone };

// Runs words (the program first, found by path) with stdout, and stderr unless kStdoutAlone, on one
// pipe, and waits for it to end.
CapturedRun RunCapturingOutput(std::vector<std::string> words,
                               Captured captured = Captured::kStdoutAndStderr);
