// A child process whose output is read until it closes, then reaped.
#include "tests/support/captured_run.h"

#include <sys/wait.h>
#include <unistd.h>

CapturedRun RunCapturingOutput(std::vector<std::string> words, Captured captured) {
  int out[2];
  if (pipe(out) != 0) return {};
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    if (captured == Captured::kStdoutAndStderr) dup2(out[1], STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // While the parent held this end open, the read loop would not see end of file.
  close(out[1]);
  CapturedRun run;
  char buffer[4096];
  ssize_t count;
  // Output is read to its end before the wait; a child that filled the pipe would otherwise block
  // while the parent waited for it.
  while ((count = read(out[0], buffer, sizeof(buffer))) > 0) {
    run.output.append(buffer, static_cast<size_t>(count));
  }
  close(out[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return run;
  // A child ended by SIGKILL, signal 9, gives 137, as a shell would report it.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}
