// Starting a program with pipes, reading its output as it comes, and reaping it.
#include "tests/rsync_push/spawned_program.h"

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

// The pointers refer into words, so the vector must outlive them and stay unchanged. The closing
// null pointer is the end mark that exec needs.
std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  pointers.reserve(words.size() + 1);
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

SpawnedProgram::SpawnedProgram(const std::vector<std::string>& argv, const Options& options) {
  std::vector<std::string> arguments = argv;
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  // Built before the fork, because allocating memory in the child could deadlock on a lock that
  // another thread held.
  std::vector<char*> argument_pointers = Pointers(arguments);
  std::vector<char*> environment_pointers = Pointers(environment);

  int input[2] = {-1, -1};
  int output_pipe[2];
  // Close-on-exec keeps these descriptors out of other programs started meanwhile; a stray copy of
  // a write end would hold back the end of the stream.
  if ((options.pipeInput && pipe2(input, O_CLOEXEC) != 0) || pipe2(output_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Only what is safe between fork and exec in a process with threads.
    int in = options.pipeInput ? input[0] : open("/dev/null", O_RDONLY);
    if (options.newSession) setsid();
    // The copies made by dup2 lack the close-on-exec flag, so just these three survive the exec.
    dup2(in, STDIN_FILENO);
    dup2(output_pipe[1], STDOUT_FILENO);
    dup2(output_pipe[1], STDERR_FILENO);
    execvpe(argument_pointers[0], argument_pointers.data(), environment_pointers.data());
    // A failed exec shows up as exit code 127, not as an exception in the parent.
    _exit(127);
  }
  // While the parent held this write end, reading the output would never reach its end.
  close(output_pipe[1]);
  output_fd_ = output_pipe[0];
  if (options.pipeInput) {
    close(input[0]);
    input_ = input[1];
  }
}

SpawnedProgram::~SpawnedProgram() {
  Stop(SIGKILL);
  if (input_ >= 0) close(input_);
  if (output_fd_ >= 0) close(output_fd_);
}

// True means call again, even when a signal interrupted and nothing was added. The time bound
// applies to each call, not to the whole wait.
bool SpawnedProgram::ReadSome() {
  if (output_fd_ < 0) return false;
  pollfd entry{output_fd_, POLLIN, 0};
  int ready = poll(&entry, 1, kBoundMilliseconds);
  if (ready < 0 && errno == EINTR) return true;
  char buffer[4096];
  // A timeout gives a count of 0 and is then treated like the end of the output: the pipe is
  // closed and later calls return false at once.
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

bool SpawnedProgram::WaitForOutput(const std::string& text) {
  // Searches all output gathered so far, so text split between two reads is found, as is text that
  // came before the call.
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
  if (pid_ > 0) kill(pid_, signal);
}

int SpawnedProgram::Wait() {
  // A program that reads its input to the end would not finish while this pipe stayed open.
  CloseInput();
  // Drained before waitpid, since a program blocked on a full pipe could not exit.
  while (ReadSome()) {
  }
  if (pid_ <= 0) return -1;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // Death by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool SpawnedProgram::Alive() {
  if (pid_ <= 0) return false;
  if (waitpid(pid_, nullptr, WNOHANG) != pid_) return true;
  // The exit status is dropped here, so a later Wait still drains the output but returns -1.
  // Clearing the pid also keeps Kill and Stop from signalling a process that has since reused it.
  pid_ = -1;
  return false;
}

void SpawnedProgram::Stop(int signal) {
  if (pid_ <= 0) return;
  kill(pid_, signal);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

int RunProgram(const std::vector<std::string>& argv, std::string* output,
               const SpawnedProgram::Options& options) {
  SpawnedProgram program(argv, options);
  int code = program.Wait();
  *output = program.output();
  return code;
}
