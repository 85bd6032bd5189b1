// Forking, reaping and replacing workers; relaying their lines; orderly shutdown.
#include "standins/host/processes/supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "standins/host/logging/log_relay.h"
#include "standins/host/logging/system_log.h"
#include "standins/host/processes/http_worker.h"
#include "standins/host/processes/process_wait.h"
#include "standins/host/processes/service_signals.h"
#include "standins/host/processes/worker_loads.h"
#include "standins/host/system/errno_text.h"

namespace webapi {

namespace {

using Clock = std::chrono::steady_clock;

struct SupervisorFds {
  int signals = -1;
  int lifeline_read = -1;
  int lifeline_write = -1;
};

// Starts the worker of slot, whose previous worker (if any) is gone.
pid_t StartWorker(const ModuleSet& modules, const ServeSettings& settings, const StaticPage& page,
                  const ListeningSocket& socket, const SupervisorFds& fds, LogRelay& relay,
                  const LogOutput& log, WorkerLoads& loads, int slot) {
  int log_pipe[2];
  if (pipe2(log_pipe, O_CLOEXEC) != 0) {
    syslog(LOG_ERR, "cannot start a worker: pipe: %s", ErrnoText(errno).c_str());
    return -1;
  }
  (void)std::fflush(nullptr);  // a child must not write out the parent's buffered output again
  pid_t pid = fork();
  if (pid == 0) {
    // The worker's lines go to its pipe, whose relay keeps them within the log's bound.
    SendLogCopiesTo(nullptr);
    // Everything of the supervisor's that the worker must not hold: the other workers' pipes, the
    // log file (a worker could write past its bound), the signal descriptor and the lifeline's
    // write end (else the worker would keep it open itself).
    for (int fd : relay.fds()) close(fd);
    if (log.descriptor() >= 0) close(log.descriptor());
    close(fds.signals);
    close(fds.lifeline_write);
    close(log_pipe[0]);
    dup2(log_pipe[1], STDERR_FILENO);
    close(log_pipe[1]);
    // The forked child has a single thread; exit flushes what the worker buffered.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    std::exit(RunWorker(modules, settings, page, socket, fds.lifeline_read, loads, slot));
  }
  close(log_pipe[1]);
  if (pid < 0) {
    syslog(LOG_ERR, "cannot start a worker: %s", ErrnoText(errno).c_str());
    close(log_pipe[0]);
    return -1;
  }
  // A worker's lines wait in its pipe while the relay pauses or the supervisor is busy; a pipe
  // larger than the kernel's default lets the worker go on writing meanwhile. The size is
  // pipe-max-size's default; should the kernel refuse it, the default pipe serves.
  fcntl(log_pipe[0], F_SETPIPE_SZ, 1024 * 1024);
  relay.Add(log_pipe[0]);
  syslog(LOG_INFO, "worker %d started", static_cast<int>(pid));
  return pid;
}

std::string DescribeExit(int status) {
  if (WIFSIGNALED(status))
    return std::string("killed by signal ") + std::to_string(WTERMSIG(status));
  return "exited with code " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

int RunSupervisor(const ModuleSet& modules, const ServeSettings& settings, const StaticPage& page,
                  const ListeningSocket& socket, LogOutput& log) {
  sigset_t watched = ServiceSignals();
  // Blocked and read from a descriptor, so no signal is lost between two waits.
  pthread_sigmask(SIG_BLOCK, &watched, nullptr);
  SupervisorFds fds;
  fds.signals = signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
  int lifeline[2];
  if (fds.signals < 0 || pipe2(lifeline, O_CLOEXEC) != 0) {
    syslog(LOG_ERR, "cannot set up the supervisor: %s", ErrnoText(errno).c_str());
    return 1;
  }
  fds.lifeline_read = lifeline[0];
  fds.lifeline_write = lifeline[1];

  LogRelay relay;
  WorkerLoads loads(settings.workers);
  std::map<pid_t, int> workers;  // each worker's slot of loads
  for (int slot = 0; slot < settings.workers; ++slot) {
    pid_t pid = StartWorker(modules, settings, page, socket, fds, relay, log, loads, slot);
    if (pid > 0) workers.emplace(pid, slot);
  }

  bool stopping = workers.empty();
  int exit_code = workers.empty() ? 1 : 0;
  Clock::time_point kill_at{};
  auto stop_all = [&](int code) {
    stopping = true;
    if (code != 0) exit_code = code;
    kill_at = Clock::now() + settings.limits.stop_timeout;
    // The lifeline's end is the notice that cannot be lost: a runtime that defers signal handlers
    // (ThreadSanitizer's) can drop a signal, never the end of a pipe. No worker starts after it.
    close(fds.lifeline_write);
    fds.lifeline_write = -1;
    for (const auto& worker : workers) kill(worker.first, SIGTERM);
  };
  // Runs until every worker is gone and every line they wrote is passed on.
  while (!workers.empty() || !relay.empty()) {
    Clock::time_point now = Clock::now();
    std::vector<pollfd> waits{{fds.signals, POLLIN, 0}};
    for (int fd : relay.fds_to_wait_on(now)) waits.push_back({fd, POLLIN, 0});
    // Nothing happens on its own but the end of the relay's rest and the stop deadline.
    int timeout = relay.rest_left_ms(now);
    if (stopping && !workers.empty()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(kill_at - now);
      int stop_left = static_cast<int>(std::max<long long>(0, left.count()));
      timeout = timeout < 0 ? stop_left : std::min(timeout, stop_left);
    }
    int ready = poll(waits.data(), waits.size(), timeout);
    if (ready < 0 && errno != EINTR) {
      syslog(LOG_ERR, "poll failed: %s", ErrnoText(errno).c_str());
      break;
    }
    for (size_t i = 1; i < waits.size(); ++i) {
      if (waits[i].revents != 0) relay.Relay(waits[i].fd);
    }
    relay.Flush(log);  // what every ready worker wrote, in one write
    if (waits[0].revents != 0) {
      signalfd_siginfo info{};
      while (read(fds.signals, &info, sizeof(info)) == sizeof(info)) {
        if ((info.ssi_signo == SIGINT || info.ssi_signo == SIGTERM) && !stopping) {
          syslog(LOG_INFO, "stopping: %zu workers finish their requests", workers.size());
          stop_all(0);
        }
      }
      int status = 0;
      pid_t pid;
      while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
        auto found = workers.find(pid);
        if (found == workers.end()) continue;
        const int slot = found->second;
        workers.erase(found);
        loads.Clear(slot);
        bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (stopping) {
          // A worker that fails on its way out (a leak report, say) fails the service's exit.
          if (!clean) {
            syslog(LOG_WARNING, "worker %d %s", static_cast<int>(pid),
                   DescribeExit(status).c_str());
            exit_code = 1;
          }
          continue;
        }
        syslog(LOG_WARNING, "worker %d %s", static_cast<int>(pid), DescribeExit(status).c_str());
        if (WIFEXITED(status) && WEXITSTATUS(status) == kWorkerSetupFailed) {
          syslog(LOG_ERR, "a worker could not take up its account's ids; stopping the service");
          stop_all(1);
          continue;
        }
        pid_t replacement =
            StartWorker(modules, settings, page, socket, fds, relay, log, loads, slot);
        if (replacement > 0) workers.emplace(replacement, slot);
      }
    }
    if (stopping && !workers.empty() && Clock::now() >= kill_at) {
      for (const auto& stuck : workers) {
        syslog(LOG_ERR, "worker %d did not stop in time (%s); killing it",
               static_cast<int>(stuck.first), DescribeWait(stuck.first).c_str());
        kill(stuck.first, SIGKILL);
      }
      kill_at = Clock::now() + settings.limits.stop_timeout;
    }
  }
  if (!stopping) exit_code = 1;  // every worker gone without a stop request
  close(fds.signals);
  close(fds.lifeline_read);
  if (fds.lifeline_write >= 0) close(fds.lifeline_write);
  syslog(LOG_INFO, "stopped");
  return exit_code;
}

}  // namespace webapi
