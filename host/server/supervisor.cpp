// Forking, reaping and replacing workers; orderly shutdown.
#include "host/server/supervisor.h"

#include <signal.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "host/server/http_worker.h"

namespace webapi_host {

namespace {

using Clock = std::chrono::steady_clock;
// Time that workers get between SIGTERM and SIGKILL, and again between repeated rounds of SIGKILL.
constexpr std::chrono::seconds kStopGrace{10};

// Returns twice after the fork: the supervisor gets the child's pid, or -1 when fork fails. The
// child never returns from here, because std::exit ends it with RunWorker's result, which the
// supervisor later reads through waitpid.
pid_t StartWorker(const webapi::ModuleSet& modules, const ServeSettings& settings,
                  const ListeningSocket& socket) {
  std::fflush(nullptr);  // a child must not write out the parent's buffered output again
  pid_t pid = fork();
  if (pid == 0) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &fallback, nullptr);
    std::exit(RunWorker(modules, settings, socket.fd, getppid()));
  }
  if (pid < 0) {
    syslog(LOG_ERR, "cannot start a worker: %s", std::strerror(errno));
  } else {
    syslog(LOG_INFO, "worker %d started", static_cast<int>(pid));
  }
  return pid;
}

// Expects a status from waitpid without WUNTRACED, so the process has either exited or been
// killed; SIGKILL, for example, gives "killed by signal 9".
std::string DescribeExit(int status) {
  if (WIFSIGNALED(status))
    return std::string("killed by signal ") + std::to_string(WTERMSIG(status));
  return "exited with code " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

int RunSupervisor(const webapi::ModuleSet& modules, const ServeSettings& settings,
                  const ListeningSocket& socket) {
  openlog("webapi-host", LOG_PERROR | LOG_PID, LOG_USER);
  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGCHLD);
  sigaddset(&watched, SIGINT);
  sigaddset(&watched, SIGTERM);
  // Blocked here and taken with sigtimedwait, so no signal is lost between two checks; workers
  // unblock them for themselves.
  sigprocmask(SIG_BLOCK, &watched, nullptr);

  std::set<pid_t> workers;
  for (int i = 0; i < settings.workers; ++i) {
    pid_t pid = StartWorker(modules, settings, socket);
    if (pid > 0) workers.insert(pid);
  }

  // If no fork succeeded, the loop below is skipped and the result is 1.
  bool stopping = workers.empty();
  int exit_code = workers.empty() ? 1 : 0;
  Clock::time_point kill_at{};
  while (!workers.empty()) {
    // The wait ends after 200 ms even without a signal, so that the kill deadline below is still
    // checked when a stuck worker produces no SIGCHLD.
    timespec wait_step{0, 200 * 1000 * 1000};
    siginfo_t info{};
    int signal_number = sigtimedwait(&watched, &info, &wait_step);
    if (signal_number == SIGINT || signal_number == SIGTERM) {
      if (!stopping) {
        syslog(LOG_INFO, "stopping: %zu workers finish their requests", workers.size());
        stopping = true;
        kill_at = Clock::now() + kStopGrace;
        for (pid_t pid : workers) kill(pid, SIGTERM);
      }
    }
    int status = 0;
    pid_t pid;
    // Pending SIGCHLDs merge, so one signal can stand for several exits. Reaping until waitpid has
    // nothing more to report keeps the set in step with the live children.
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
      workers.erase(pid);
      bool setup_failed = WIFEXITED(status) && WEXITSTATUS(status) == kWorkerSetupFailed;
      if (stopping) {
        // A worker that fails on its way out (a leak report, say) fails the service's exit.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
          syslog(LOG_WARNING, "worker %d %s", static_cast<int>(pid), DescribeExit(status).c_str());
          exit_code = 1;
        }
        continue;
      }
      syslog(LOG_WARNING, "worker %d %s", static_cast<int>(pid), DescribeExit(status).c_str());
      // This exit code stops the whole service instead of leading to a replacement, and the result
      // stays 1 even if the other workers exit with 0.
      if (setup_failed) {
        syslog(LOG_ERR, "a worker could not take up its account's ids; stopping the service");
        stopping = true;
        exit_code = 1;
        kill_at = Clock::now() + kStopGrace;
        for (pid_t other : workers) kill(other, SIGTERM);
        continue;
      }
      pid_t replacement = StartWorker(modules, settings, socket);
      if (replacement > 0) workers.insert(replacement);
    }
    // kill_at holds a real deadline only once stopping is set, hence the order of the tests. A
    // stop at 0 s leads to SIGKILL at about 10 s.
    if (stopping && !workers.empty() && Clock::now() >= kill_at) {
      for (pid_t stuck : workers) {
        syslog(LOG_ERR, "worker %d did not stop in time; killing it", static_cast<int>(stuck));
        kill(stuck, SIGKILL);
      }
      // Killed workers stay in the set until they are reaped; moving the deadline keeps the next
      // passes from signalling them again every 200 ms.
      kill_at = Clock::now() + kStopGrace;
    }
  }
  if (!stopping) exit_code = 1;  // every worker gone without a stop request
  syslog(LOG_INFO, "stopped");
  return exit_code;
}

}  // namespace webapi_host
