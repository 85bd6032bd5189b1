// A command run as the host's run-as account (setpriv --reuid=nobody --regid=nogroup
// --init-groups) for as long as a test holds it, e.g. flock holding a lock of the account's.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class AccountProcess {
 public:
  // Starts command as the account with its stdin on a pipe and waits (bounded) for the first line
  // it writes to stdout. Throws std::runtime_error when it ends or stays silent instead.
  explicit AccountProcess(const std::vector<std::string>& command);
  // Closes its stdin, which ends a command that reads it, and waits for it to exit.
  ~AccountProcess();
  AccountProcess(const AccountProcess&) = delete;
  AccountProcess& operator=(const AccountProcess&) = delete;

  const std::string& first_line() const { return first_line_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  std::string first_line_;
};
