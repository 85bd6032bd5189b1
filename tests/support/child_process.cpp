// Starting a program with its streams wired, reading its output as it comes, and reaping it; and
// running a function in a forked child.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace {

// Generous: a program that a test waits for gets this long before the test gives up on it.
constexpr int kBoundMilliseconds = 120000;

// The pointers refer into words, which must outlive them and stay unchanged. The closing null is
// the end mark that exec needs.
std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  pointers.reserve(words.size() + 1);
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

SpawnedProgram::SpawnedProgram(const std::vector<std::string>& words, const Options& options) {
  std::vector<std::string> arguments = words;
  std::vector<std::string> environment;
  // Both lists are built before the fork: the child of a process with threads must not allocate,
  // as another thread may have held the allocator's lock.
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> argument_pointers = Pointers(arguments);
  std::vector<char*> environment_pointers = Pointers(environment);

  int input_pipe[2] = {-1, -1};
  int output_pipe[2] = {-1, -1};
  // Close-on-exec keeps other programs started meanwhile from inheriting these ends, which would
  // hold a pipe open after its user has closed it.
  if ((options.input == kPipe && pipe2(input_pipe, O_CLOEXEC) != 0) ||
      (options.output == kPipe && pipe2(output_pipe, O_CLOEXEC) != 0)) {
    throw std::runtime_error("pipe failed");
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Only what is safe between fork and exec in a process with threads.
    auto source = [](int where, int pipe_end) {
      if (where == kPipe) return pipe_end;
      if (where == kNull) return open("/dev/null", O_RDWR | O_CLOEXEC);
      return where;  // a descriptor, or kInherit
    };
    // Resolved once, so that kWithOutput can give stderr the very same target.
    const int out = source(options.output, output_pipe[1]);
    const int streams[] = {source(options.input, input_pipe[0]), out,
                           options.errors == kWithOutput ? out : source(options.errors, -1)};
    if (options.newSession) setsid();
    for (int stream = 0; stream < 3; ++stream) {
      // dup2 clears close-on-exec on the copy, so the stream survives the exec. A negative entry
      // leaves the inherited stream in place.
      if (streams[stream] >= 0) dup2(streams[stream], stream);
    }
    execvpe(argument_pointers[0], argument_pointers.data(), environment_pointers.data());
    // Reached only when the exec failed. _exit skips the exit handlers and buffered output copied
    // from the parent; 127 is also the shell's code for a command not found.
    _exit(127);
  }
  if (input_pipe[0] >= 0) close(input_pipe[0]);
  // While the parent held this write end, its own reads would never see the end of the output.
  if (output_pipe[1] >= 0) close(output_pipe[1]);
  input_ = input_pipe[1];
  output_fd_ = output_pipe[0];
}

SpawnedProgram::~SpawnedProgram() {
  Stop(SIGKILL);
  if (input_ >= 0) close(input_);
  if (output_fd_ >= 0) close(output_fd_);
}

// True means call again, even if a signal cut the wait short and nothing was added. False means
// the output ended, failed or stayed silent for the whole bound; the descriptor is then closed, so
// later calls return false at once.
bool SpawnedProgram::ReadSome() {
  if (output_fd_ < 0) return false;
  pollfd entry{output_fd_, POLLIN, 0};
  int ready = poll(&entry, 1, kBoundMilliseconds);
  if (ready < 0 && errno == EINTR) return true;
  char buffer[4096];
  ssize_t count = ready > 0 ? read(output_fd_, buffer, sizeof(buffer)) : 0;
  if (count < 0 && errno == EINTR) return true;
  if (count <= 0) {
    close(output_fd_);
    output_fd_ = -1;
    return false;
  }
  output_.append(buffer, static_cast<size_t>(count));
  return true;
}

// Text that is already in the output counts, so this may return without reading. The bound applies
// to each silence, not to the whole wait.
bool SpawnedProgram::WaitForOutput(const std::string& text) {
  while (output_.find(text) == std::string::npos) {
    if (!ReadSome()) return output_.find(text) != std::string::npos;
  }
  return true;
}

void SpawnedProgram::WriteInput(const std::string& text) const {
  size_t written = 0;
  while (input_ >= 0 && written < text.size()) {
    ssize_t count = write(input_, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    written += static_cast<size_t>(count);
  }
}

void SpawnedProgram::CloseInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

void SpawnedProgram::Kill(int signal) const {
  // The check matters: kill with pid -1 would signal every process the test may signal.
  if (pid_ > 0) kill(pid_, signal);
}

// Needs a live pid_, since waitpid(-1) would take any child. Clearing it afterwards keeps later
// calls away from a number the system may reuse.
int SpawnedProgram::Reap() {
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return status;
}

int SpawnedProgram::Wait() {
  // The order matters: closing stdin lets a program that reads it finish, and draining the output
  // before the reap keeps it from blocking on a full pipe.
  CloseInput();
  while (ReadSome()) {
  }
  if (pid_ <= 0) return -1;
  const int status = Reap();
  // An exit with 3 gives 3, and an end by signal 9 gives 128 + 9 = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool SpawnedProgram::Alive() {
  if (pid_ <= 0) return false;
  // With WNOHANG waitpid returns 0 while the child runs. Once it has exited this call reaps it and
  // drops its status, so a later Wait or Stop returns -1.
  if (waitpid(pid_, nullptr, WNOHANG) != pid_) return true;
  pid_ = -1;
  return false;
}

// Returns the raw wait status, not the exit code that Wait makes of it. A process that has exited
// but is not yet reaped keeps its own status, whatever signal is sent.
int SpawnedProgram::Stop(int signal) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  return Reap();
}

CapturedRun RunCapturingOutput(const std::vector<std::string>& words,
                               const SpawnedProgram::Options& options) {
  SpawnedProgram program(words, options);
  CapturedRun run;
  run.exit_code = program.Wait();
  run.output = program.output();
  return run;
}

CapturedRun RunCapturingOutput(const std::vector<std::string>& words, Captured captured) {
  SpawnedProgram::Options options;
  if (captured == Captured::kStdoutAlone) options.errors = SpawnedProgram::kInherit;
  return RunCapturingOutput(words, options);
}

int RunInChild(const std::function<int()>& body) {
  pid_t child = fork();
  if (child < 0) return -1;
  // _exit keeps the child from running the test program's exit handlers. Only the low eight bits
  // of the result reach the parent, so 256 would arrive as 0.
  if (child == 0) _exit(body());
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int RunAsUnprivileged(const std::function<int()>& body) {
  return RunInChild([&body] {
    constexpr id_t kNobody = 65534;
    // The group changes first, because after giving up root's effective user id the process may no
    // longer set it. -1 leaves the real and saved ids alone; 100 reports that the switch failed,
    // and body has not run.
    if (setresgid(-1, kNobody, -1) != 0 || setresuid(-1, kNobody, -1) != 0) return 100;
    return body();
  });
}
