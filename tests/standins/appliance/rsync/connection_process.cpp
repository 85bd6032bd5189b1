// A forked stand-in for one of the daemon's connection processes, running the real admission
// program.
#include "tests/standins/appliance/rsync/connection_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "tests/support/program_command.h"

namespace {

// Runs the admission program with the lock file's descriptor inherited, as the daemon's shell
// does; the exit code, its output in *said. Runs in the forked connection process.
int RunAdmission(const std::vector<std::string>& command, std::string* said) {
  int output[2];
  if (pipe(output) != 0) return -1;
  pid_t program = fork();
  if (program < 0) return -1;
  if (program == 0) {
    dup2(output[1], STDOUT_FILENO);
    close(output[0]);
    close(output[1]);
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(output[1]);
  char buffer[256];
  for (ssize_t got; (got = read(output[0], buffer, sizeof(buffer))) > 0;) said->append(buffer, got);
  close(output[0]);
  int status = 0;
  if (waitpid(program, &status, 0) != program) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ConnectionProcess::ConnectionProcess(const std::string& lockFile, int slot, int admissionSlots) {
  const std::vector<std::string> admission =
      ProgramCommand({ADMISSION_PROGRAM, lockFile, std::to_string(admissionSlots)});
  int decision[2];
  if (pipe2(decision, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    close(decision[0]);
    // As the daemon opens it: inherited by what it runs.
    int fd = open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(4) * slot;
    range.l_len = 4;
    if (fd < 0 || fcntl(fd, F_SETLK, &range) != 0) _exit(1);
    std::string report = "-";  // no client authenticated
    if (admissionSlots > 0) {
      std::string printed;
      report = RunAdmission(admission, &printed) == 0 ? "+" : "x";
      report += printed;
    }
    if (write(decision[1], report.data(), report.size()) != static_cast<ssize_t>(report.size())) {
      _exit(3);
    }
    close(decision[1]);
    for (;;) pause();
  }
  close(decision[1]);
  decision_ = decision[0];
}

bool ConnectionProcess::WaitUntilDecided() {
  if (decision_ < 0) return false;
  std::string report;
  char buffer[256];
  for (ssize_t got; (got = read(decision_, buffer, sizeof(buffer))) > 0;)
    report.append(buffer, got);
  close(decision_);
  decision_ = -1;
  if (report.empty()) return false;
  admitted_ = report[0] == '+';
  said_ = report.substr(1);
  return true;
}

void ConnectionProcess::End() {
  if (decision_ >= 0) {
    close(decision_);
    decision_ = -1;
  }
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}
