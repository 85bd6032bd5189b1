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

std::string SingleQuoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::vector<std::string> ProgramCommand(const std::vector<std::string>& program_and_arguments) {
  std::vector<std::string> command = EmulatorWords();
  command.insert(command.end(), program_and_arguments.begin(), program_and_arguments.end());
  return command;
}

std::string ProgramShellCommand(const std::vector<std::string>& program_and_arguments) {
  std::string line;
  for (const std::string& word : ProgramCommand(program_and_arguments)) {
    if (!line.empty()) line += ' ';
    line += SingleQuoted(word);
  }
  return line;
}
