// The handlers' own ceiling: as many processes as the host has workers, each calling Dispatch for
// one request in a loop with no HTTP, with the same ids and the same log path as a worker (stderr
// into a pipe whose whole lines the parent writes to the log). Prints calls per second.
//
//   dispatch_ceiling [--no-log] MODULE STATE_DIR PROCESSES SECONDS LOG_FILE [name=value...]
//   (api, version and method come as name=value too: api=QUAV.MVX.Server version=1 method=get)
// With --no-log the processes log nothing, so the difference tells what the log lines cost.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "standins/host/logging/log_relay.h"
#include "standins/host/modules/dispatch.h"
#include "standins/host/modules/parameter_decoding.h"
#include "standins/host/processes/account_switch.h"
#include "standins/host/system/run_as_account.h"

namespace {

using Clock = std::chrono::steady_clock;

webapi::CallRequest RequestFrom(int argc, char** argv, int first) {
  webapi::CallRequest request;
  for (int i = first; i < argc; ++i) {
    std::string field = argv[i];
    size_t equals = field.find('=');
    std::string name = field.substr(0, equals);
    std::string value = equals == std::string::npos ? "" : field.substr(equals + 1);
    if (name == "api") {
      request.api = value;
    } else if (name == "version") {
      request.version = value;
    } else if (name == "method") {
      request.method = value;
    } else {
      request.parameters[name] = webapi::DecodeParameterValue(value);
    }
  }
  return request;
}

}  // namespace

int main(int argc, char** argv) {
  bool log = true;
  if (argc > 1 && std::string(argv[1]) == "--no-log") {
    log = false;
    --argc;
    ++argv;
  }
  if (argc < 6) {
    (void)std::fprintf(
        stderr,
        "usage: %s [--no-log] MODULE STATE_DIR PROCESSES SECONDS LOG_FILE [name=value...]\n",
        argv[0]);
    return 2;
  }
  // No thread runs yet.
  setenv("QUAV_SIM_ROOT", argv[2], 1);  // NOLINT(concurrency-mt-unsafe)
  setenv("TZ", ":/etc/localtime", 0);   // NOLINT(concurrency-mt-unsafe)
  int processes = static_cast<int>(std::strtol(argv[3], nullptr, 10));
  double seconds = std::strtod(argv[4], nullptr);
  int log_fd = open(argv[5], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log_fd < 0 || processes < 1 || seconds <= 0) {
    (void)std::fprintf(stderr, "dispatch_ceiling: bad arguments\n");
    return 2;
  }
  webapi::CallRequest request = RequestFrom(argc, argv, 6);
  webapi::ModuleSet modules;
  modules.Load(argv[1]);
  std::optional<webapi::RunAsAccount> account;
  if (geteuid() == 0) account = webapi::LookUpAccount("nobody");

  webapi::LogRelay relay;
  std::vector<int> results;
  for (int i = 0; i < processes; ++i) {
    int log_pipe[2];
    int result_pipe[2];
    if (pipe2(log_pipe, O_CLOEXEC) != 0 || pipe2(result_pipe, O_CLOEXEC) != 0) return 1;
    pid_t pid = fork();
    if (pid == 0) {
      dup2(log_pipe[1], STDERR_FILENO);
      openlog("dispatch_ceiling", LOG_PERROR | LOG_PID, LOG_USER);
      // The module logs nothing that urgent; the forked child has a single thread.
      if (!log) setlogmask(LOG_MASK(LOG_EMERG));  // NOLINT(concurrency-mt-unsafe)
      if (account) webapi::AdoptAccountIds(*account);
      long calls = 0;
      auto until = Clock::now() + std::chrono::duration<double>(seconds);
      while (Clock::now() < until) {
        webapi::CallResult result = webapi::Dispatch(modules, request);
        if (!result.answer["success"].asBool() && calls == 0) {
          (void)std::fprintf(stderr, "answer: %s\n", webapi::AnswerText(result.answer).c_str());
        }
        ++calls;
      }
      if (write(result_pipe[1], &calls, sizeof(calls)) != sizeof(calls)) _exit(1);
      _exit(0);
    }
    close(log_pipe[1]);
    close(result_pipe[1]);
    fcntl(log_pipe[0], F_SETPIPE_SZ, 1024 * 1024);
    relay.Add(log_pipe[0]);
    results.push_back(result_pipe[0]);
  }
  while (!relay.empty()) {
    // Batched as the supervisor batches them: while the relay rests, nothing waits on the pipes.
    auto now = webapi::LogRelay::Clock::now();
    std::vector<pollfd> waits;
    for (int fd : relay.fds_to_wait_on(now)) waits.push_back({fd, POLLIN, 0});
    if (poll(waits.data(), waits.size(), relay.rest_left_ms(now)) < 0) break;
    for (const pollfd& wait : waits) {
      if (wait.revents != 0) relay.Relay(wait.fd);
    }
    relay.Flush(log_fd);
  }
  long total = 0;
  for (int fd : results) {
    long calls = 0;
    if (read(fd, &calls, sizeof(calls)) == sizeof(calls)) total += calls;
    close(fd);
  }
  while (wait(nullptr) > 0) {
  }
  std::printf("%.0f\n", static_cast<double>(total) / seconds);
  return 0;
}
