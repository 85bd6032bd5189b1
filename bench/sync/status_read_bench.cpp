// The cost of one status read of the simulated appliance (mvx_svr_get_status and its release) on
// the state directory that QUAV_SIM_ROOT names, as bench/sync/run.sh runs it: once with no
// transfer, once while one is held; each with no other lock on the machine and with 10,000
// unrelated locks held by another process, whose number must not matter. Needs effective uid 0, as
// the read does.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/mvx.h"

namespace {

// A child process holding `count` POSIX locks on a file of its own, disjoint so that the kernel
// keeps each apart, as other programs on the machine would.
class UnrelatedLocks {
 public:
  explicit UnrelatedLocks(int count) {
    if (count == 0) return;
    int ready[2];
    if (pipe(ready) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      char name[] = "/tmp/status-read-bench-locks-XXXXXX";
      int fd = mkstemp(name);
      if (fd < 0) _exit(1);
      unlink(name);
      for (int lock = 0; lock < count; ++lock) {
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = 2 * static_cast<off_t>(lock);
        range.l_len = 1;
        if (fcntl(fd, F_SETLK, &range) != 0) _exit(2);
      }
      if (write(ready[1], "r", 1) != 1) _exit(3);
      for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    held_ = child_ > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  UnrelatedLocks(const UnrelatedLocks&) = delete;
  UnrelatedLocks& operator=(const UnrelatedLocks&) = delete;
  ~UnrelatedLocks() {
    if (child_ <= 0) return;
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  bool held() const { return held_ || child_ == -1; }

 private:
  pid_t child_ = -1;
  bool held_ = false;
};

void BM_StatusRead(benchmark::State& state) {
  UnrelatedLocks others(static_cast<int>(state.range(0)));
  if (!others.held()) {
    state.SkipWithError("cannot hold the unrelated locks");
    return;
  }
  int32_t seen = 0;
  for (auto _ : state) {
    SvrStatus status{};
    if (mvx_svr_get_status(&status) < 0) {
      state.SkipWithError("the status read failed (root? QUAV_SIM_ROOT?)");
      break;
    }
    seen = status.state;
    benchmark::DoNotOptimize(seen);
    mvx_svr_put_status(&status);
  }
  state.SetLabel("state " + std::to_string(seen));
}
BENCHMARK(BM_StatusRead)->ArgName("unrelated_locks")->Arg(0)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
