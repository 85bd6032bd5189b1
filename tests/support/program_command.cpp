// Puts the build's emulator, if any, in front of a built program's command.
#include "tests/support/program_command.h"

#include <sstream>

namespace {

// The emulator's words, one per line; empty when built programs run here directly.
std::vector<std::string> EmulatorWords() {
  std::vector<std::string> words;
  std::istringstream lines(TEST_PROGRAM_EMULATOR);
  for (std::string word; std::getline(lines, word);) {
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

}  // namespace

bool BuiltProgramsAreEmulated() {
  return !EmulatorWords().empty();
}

std::vector<std::string> ProgramCommand(const std::vector<std::string>& program_and_arguments) {
  std::vector<std::string> command = EmulatorWords();
  command.insert(command.end(), program_and_arguments.begin(), program_and_arguments.end());
  return command;
}
