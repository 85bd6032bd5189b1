// Starting a command as the run-as account and ending it through its stdin.
#include "tests/standins/host/support/account_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// Runs a command through setpriv in a forked child whose stdin and stdout are pipes to the parent.
// The constructor returns once a whole first line has arrived and throws otherwise. The write end
// of stdin stays open until the destructor closes it and reaps the child.
constexpr int kFirstLineTimeoutMs = 30000;

}  // namespace

AccountProcess::AccountProcess(const std::vector<std::string>& command) {
  int input[2];
  int output[2];
  // Close-on-exec drops the child's original ends at execvp while the dup2 copies stay open. A
  // child still holding the write end of its own stdin would never see it end.
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> words = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--init-groups",
                                    "--"};
  words.insert(words.end(), command.begin(), command.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(input[0], STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(input[0]);
  close(output[1]);
  input_ = input[1];
  pollfd readable{output[0], POLLIN, 0};
  char byte = 0;
  // The timeout applies to each byte, not to the whole line.
  while (poll(&readable, 1, kFirstLineTimeoutMs) == 1 && read(output[0], &byte, 1) == 1 &&
         byte != '\n') {
    first_line_ += byte;
  }
  close(output[0]);
  if (pid_ < 0 || byte != '\n') {
    close(input_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    throw std::runtime_error("the account's command did not start: " + words[5]);
  }
}

AccountProcess::~AccountProcess() {
  close(input_);
  waitpid(pid_, nullptr, 0);
}
