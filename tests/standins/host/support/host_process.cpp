// Starting, watching and stopping the host under test.
#include "tests/standins/host/support/host_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "tests/support/program_command.h"
#include "tests/support/program_threads.h"

namespace {

using Clock = std::chrono::steady_clock;
// Generous: sanitizer builds start slowly on a loaded two-core machine.
constexpr std::chrono::seconds kDeadline{30};

// Picks the number of "worker ready" lines the constructor waits for: {"--workers", "3"} gives 3,
// and the first such flag counts. The loop stops one short of the end because a flag in last place
// has no value after it. Without the flag, the count of online processors is expected.
int WorkersAskedFor(const std::vector<std::string>& arguments) {
  for (size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "--workers") {
      return static_cast<int>(std::strtol(arguments[i + 1].c_str(), nullptr, 10));
    }
  }
  return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace

HostProcess::HostProcess(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& wrapper, const std::string& program) {
  int errors[2];
  if (pipe2(errors, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> host_command = {program, "serve", "--port", "0"};
  host_command.insert(host_command.end(), arguments.begin(), arguments.end());
  std::vector<std::string> words = wrapper;
  // The wrapper's words come first, so the wrapper is the program started and the host command is
  // its arguments.
  for (const std::string& word : ProgramCommand(host_command)) words.push_back(word);
  SpawnedProgram::Options options;
  options.errors = errors[1];
  host_ = std::make_unique<SpawnedProgram>(words, options);
  // The parent's copy of the write end has to go: CollectLog sees the end of the log only when no
  // process holds that end open, and End() joins its thread.
  close(errors[1]);
  // A pid descriptor can be polled with a timeout, which Stop() uses for its bounded wait.
  pid_fd_ = static_cast<int>(syscall(SYS_pidfd_open, host_->pid(), 0));
  // The reader starts before the wait for stdout, so a host that logs a lot cannot block on a full
  // stderr pipe. The thread owns the read end and closes it.
  log_reader_ = std::thread([this, fd = errors[0]] { CollectLog(fd); });

  // The first line of its stdout says where it listens.
  host_->WaitForOutput("\n");
  const std::string& printed = host_->output();
  const std::string kPrefix = "listening on http://127.0.0.1:";
  size_t at = printed.find(kPrefix);
  const bool logs_to_file =
      std::find(arguments.begin(), arguments.end(), "--log-file") != arguments.end();
  // With a log file no ready lines reach the pipe, so zero are required and the wait below
  // succeeds at once.
  size_t workers = logs_to_file ? 0 : static_cast<size_t>(WorkersAskedFor(arguments));
  bool ready = at != std::string::npos && WaitUntil([workers](const std::string& log) {
                 return CountOf(log, "worker ready") >= workers;
               });
  // End() joins the reader before the message is built, so Log() holds everything up to the end of
  // the pipe.
  if (!ready) {
    End();  // a constructor that throws runs no destructor
    throw std::runtime_error("the host did not start: " + printed + Log());
  }
  port_ = static_cast<int>(std::strtol(printed.c_str() + at + kPrefix.size(), nullptr, 10));
}

HostProcess::~HostProcess() {
  End();
}

// The host is stopped before the join, since the reader runs until the pipe ends. A second call
// finds nothing left to do.
void HostProcess::End() {
  Stop();
  if (log_reader_.joinable()) log_reader_.join();
  if (pid_fd_ >= 0) close(pid_fd_);
  pid_fd_ = -1;
}

void HostProcess::CollectLog(int fd) {
  char buffer[4096];
  for (;;) {
    ssize_t count = read(fd, buffer, sizeof(buffer));
    if (count < 0 && errno == EINTR) continue;
    // The lock is taken after the blocking read, so Log() and the waiters are not held up while
    // the host is silent.
    std::lock_guard<std::mutex> lock(log_mutex_);
    if (count <= 0) {
      // The end of the pipe, or a read error, wakes the waiters so that they need not sit out the
      // deadline.
      log_ended_ = true;
      log_grew_.notify_all();
      break;
    }
    log_.append(buffer, static_cast<size_t>(count));
    log_grew_.notify_all();
  }
  close(fd);
}

std::string HostProcess::Log() const {
  std::lock_guard<std::mutex> lock(log_mutex_);
  return log_;
}

template <typename Found>
bool HostProcess::WaitUntil(Found found) const {
  // found runs with log_mutex_ held, so it must not call Log(), which takes the same mutex. The
  // last check tells a match from a log that merely ended.
  std::unique_lock<std::mutex> lock(log_mutex_);
  return log_grew_.wait_until(lock, Clock::now() + kDeadline, [&] {
    return found(log_) || log_ended_;
  }) && found(log_);
}

bool HostProcess::WaitForLog(const std::string& text) const {
  return WaitUntil([&text](const std::string& log) { return log.find(text) != std::string::npos; });
}

bool HostProcess::WaitForLogMatch(const std::string& pattern) const {
  std::regex expression(pattern);
  return WaitUntil(
      [&expression](const std::string& log) { return std::regex_search(log, expression); });
}

std::vector<pid_t> HostProcess::Workers() const {
  std::vector<pid_t> workers;
  DIR* proc = opendir("/proc");
  while (dirent* entry = readdir(proc)) {
    // Names that are not numbers, such as "self", convert to 0 and are skipped.
    pid_t candidate = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
    if (candidate <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself hold spaces or ")", so the fields are
    // counted from the last one: "412 (a) b) S 400" leaves "S 400", state and parent.
    size_t close_paren = line.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream fields(line.substr(close_paren + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    if (parent == pid() && state != 'Z') workers.push_back(candidate);
  }
  closedir(proc);
  return workers;
}

int HostProcess::Stop() {
  if (host_ == nullptr || !host_->Running()) return -1;
  host_->Kill(SIGTERM);
  // The pid descriptor turns readable when the process exits.
  pollfd entry{pid_fd_, POLLIN, 0};
  int timeout = static_cast<int>(std::chrono::milliseconds(kDeadline).count());
  // poll leaves the exited process unreaped, so the Stop() below can still collect its own status.
  bool exited = pid_fd_ >= 0 && poll(&entry, 1, timeout) > 0;
  const int status = host_->Stop(SIGKILL);  // no more than a reap when it has exited
  return exited ? status : -1;
}

std::vector<long> ProcessIds(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // Comparing with the colon keeps a longer field name from matching. "Uid: 0 65534 0 65534"
    // gives those four numbers; a missing process or field gives an empty list.
    if (line.compare(0, field.size() + 1, field + ":") != 0) continue;
    std::istringstream values(line.substr(field.size() + 1));
    std::vector<long> ids;
    long id = 0;
    while (values >> id) ids.push_back(id);
    return ids;
  }
  return {};
}

int ThreadCount(pid_t pid) {
  const int threads = ProgramThreadCount(pid);
  // A negative result means failure and is passed on without the subtraction.
  return threads < 0 ? threads : threads - EmulatorThreadCount();
}
