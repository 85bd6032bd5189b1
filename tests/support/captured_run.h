// Runs a command to its end and keeps what it wrote, for tests of programs and scripts that
// report in one line.
#pragma once

#include <string>
#include <vector>

struct CapturedRun {
  int exit_code = -1;  // 128 + the signal when one ended it
  std::string output;  // stdout and stderr together
};

// Runs words (the program first, found by path) with stdout and stderr on one pipe, and waits for
// it to end.
CapturedRun RunCapturingOutput(std::vector<std::string> words);
