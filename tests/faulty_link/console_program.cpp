// Writing console commands and reading their answers up to the code line. The console's prompt
// ("VDEwf$ ") stands before the next answer on the same line, so a code line is recognised after
// it too.
#include "tests/faulty_link/console_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "tests/support/child_process.h"

namespace {

// Commands are carried out at once; only a hung program takes this long.
constexpr int kAnswerBoundMilliseconds = 30000;

// "1000 Success": four digits and a blank.
bool IsCodeLine(const std::string& line) {
  if (line.size() < 5 || line[4] != ' ') return false;
  for (size_t i = 0; i < 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
  }
  return true;
}

}  // namespace

ConsoleProgram::ConsoleProgram(const std::vector<std::string>& words) : name_(words.front()) {
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  SpawnedProgram::Options options;
  options.input = SpawnedProgram::kPipe;
  options.output = output[1];
  try {
    program_ = std::make_unique<SpawnedProgram>(words, options);
  } catch (...) {
    close(output[0]);
    close(output[1]);
    throw;
  }
  close(output[1]);
  output_ = output[0];
  Command("showinfo");
}

ConsoleProgram::~ConsoleProgram() {
  program_->Stop(SIGTERM);  // both clean up their sockets and devices on it
  close(output_);
}

pid_t ConsoleProgram::pid() const {
  return program_->pid();
}

std::string ConsoleProgram::Command(const std::string& command) {
  program_->WriteInput(command + "\n");
  std::string answer;
  bool succeeded = false;
  while (!TakeAnswer(&answer, &succeeded)) {
    if (!ReadMore()) {
      throw std::runtime_error(name_ + " did not answer \"" + command + "\": " + unread_);
    }
  }
  if (!succeeded) throw std::runtime_error(name_ + " refused \"" + command + "\": " + answer);
  return answer;
}

bool ConsoleProgram::TakeAnswer(std::string* answer, bool* succeeded) {
  for (size_t lineStart = 0, lineEnd;
       (lineEnd = unread_.find('\n', lineStart)) != std::string::npos; lineStart = lineEnd + 1) {
    std::string line = unread_.substr(lineStart, lineEnd - lineStart);
    const size_t prompt = line.rfind("$ ");
    if (prompt != std::string::npos) line.erase(0, prompt + 2);
    // "0000 DATA END WITH '.'" opens a listing; a code from 1000 up ends the answer.
    if (!IsCodeLine(line) || line[0] == '0') continue;
    *answer = unread_.substr(0, lineEnd + 1);
    *succeeded = line.compare(0, 5, "1000 ") == 0;
    unread_.erase(0, lineEnd + 1);
    return true;
  }
  return false;
}

bool ConsoleProgram::ReadMore() {
  for (;;) {
    pollfd entry{output_, POLLIN, 0};
    const int ready = poll(&entry, 1, kAnswerBoundMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    char buffer[4096];
    const ssize_t count = ready > 0 ? read(output_, buffer, sizeof(buffer)) : 0;
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    unread_.append(buffer, static_cast<size_t>(count));
    return true;
  }
}
