// Starting, watching and stopping the host under test.
#include "tests/host/host_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/program_command.h"

namespace {

using Clock = std::chrono::steady_clock;
// Generous: sanitizer builds start slowly on a loaded two-core machine.
constexpr std::chrono::seconds kDeadline{20};

// Polling interval while waiting for an event with a deadline.
void PauseBriefly() {
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

// The child is forked only after its whole command line is built, and the parent then reads the
// child's stdout until it has one full line. The port is known only from that line, because the
// host is asked for port 0 and the system picks a free one.
HostProcess::HostProcess(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& wrapper, const std::string& program) {
  // mkstemp overwrites the six X characters with the name it chose, so the template has to be a
  // writable array.
  char log_template[] = "/tmp/webapi-host-log-XXXXXX";
  int log_fd = mkstemp(log_template);
  if (log_fd < 0) throw std::runtime_error("cannot create the log file");
  log_path_ = log_template;
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");

  std::vector<std::string> host_command = {program, "serve", "--port", "0"};
  host_command.insert(host_command.end(), arguments.begin(), arguments.end());
  std::vector<std::string> argv_strings = wrapper;
  for (const std::string& word : ProgramCommand(host_command)) argv_strings.push_back(word);
  std::vector<char*> argv;
  // These pointers refer into argv_strings, which must not grow or change from here until execvp
  // has used them.
  for (std::string& argument : argv_strings) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(log_fd, STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    close(log_fd);
    execvp(argv[0], argv.data());
    // _exit skips the exit handlers and stdio buffers that the child copied from the test process.
    // Status 127 follows the shell's convention for a command that could not be run.
    _exit(127);
  }
  // While the parent held this write end open, the read below could not report end of file when
  // the child dies early.
  close(out[1]);
  close(log_fd);

  std::string printed;
  auto until = Clock::now() + kDeadline;
  while (printed.find('\n') == std::string::npos && Clock::now() < until) {
    pollfd entry{out[0], POLLIN, 0};
    // The short timeout lets the loop check the deadline again while the host is silent. The line
    // may arrive in pieces, so they are collected until a newline shows up.
    if (poll(&entry, 1, 100) <= 0) continue;
    char buffer[256];
    ssize_t count = read(out[0], buffer, sizeof(buffer));
    if (count <= 0) break;
    printed.append(buffer, static_cast<size_t>(count));
  }
  close(out[0]);
  const std::string kPrefix = "listening on http://127.0.0.1:";
  size_t at = printed.find(kPrefix);
  if (at == std::string::npos) {
    // A constructor that throws gets no destructor call, so the child is ended and reaped here.
    // Stopping first also lets Log() include what the host wrote while it went down.
    Stop();
    throw std::runtime_error("the host did not start: " + printed + Log());
  }
  port_ = std::atoi(printed.c_str() + at + kPrefix.size());
}

HostProcess::~HostProcess() {
  if (pid_ > 0) Stop();
  std::remove(log_path_.c_str());
}

std::string HostProcess::Log() const {
  std::ifstream file(log_path_);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

bool HostProcess::WaitForLog(const std::string& text) const {
  auto until = Clock::now() + kDeadline;
  while (Clock::now() < until) {
    // Each round reads the log from its start, so text written before the call counts too.
    if (Log().find(text) != std::string::npos) return true;
    PauseBriefly();
  }
  return false;
}

bool HostProcess::WaitForLogMatch(const std::string& pattern) const {
  std::regex expression(pattern);
  auto until = Clock::now() + kDeadline;
  while (Clock::now() < until) {
    if (std::regex_search(Log(), expression)) return true;
    PauseBriefly();
  }
  return false;
}

std::vector<pid_t> HostProcess::Workers() const {
  std::vector<pid_t> workers;
  DIR* proc = opendir("/proc");
  while (dirent* entry = readdir(proc)) {
    pid_t candidate = std::atoi(entry->d_name);
    // Names in /proc that are not numbers, such as "self", turn into 0 and are skipped.
    if (candidate <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name sits in parentheses and may itself hold spaces or parentheses, so the
    // fields are counted from the last one. In "812 (a) b) S 640 ..." that leaves "S 640 ...",
    // which gives state S and parent 640.
    size_t close_paren = line.rfind(')');
    // A process that ended since readdir listed it leaves the line empty.
    if (close_paren == std::string::npos) continue;
    std::istringstream fields(line.substr(close_paren + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    // A killed worker stays listed as a zombie until its parent reaps it, and must not count as
    // running.
    if (parent == pid_ && state != 'Z') workers.push_back(candidate);
  }
  closedir(proc);
  return workers;
}

int HostProcess::Stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  auto until = Clock::now() + kDeadline;
  while (Clock::now() < until) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Once reaped, the pid may be given to another process. Clearing it keeps a later Stop(), or
      // the destructor, from signalling a stranger.
      pid_ = -1;
      return status;
    }
    PauseBriefly();
  }
  kill(pid_, SIGKILL);
  // SIGKILL cannot be caught or ignored, so this wait needs no deadline of its own.
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return -1;
}

std::vector<long> ProcessIds(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // Including the colon makes the whole field name match. "Uid:\t0\t65534\t65534\t65534" gives
    // {0, 65534, 65534, 65534}, with the effective id at index 1.
    if (line.compare(0, field.size() + 1, field + ":") != 0) continue;
    std::istringstream values(line.substr(field.size() + 1));
    std::vector<long> ids;
    long id = 0;
    while (values >> id) ids.push_back(id);
    return ids;
  }
  return {};
}
