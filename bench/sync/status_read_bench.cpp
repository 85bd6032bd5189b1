// The cost of one status read of the simulated appliance (mvx_svr_get_status and its release) on
// the state directory that QUAV_SIM_ROOT names, as bench/sync/run.sh runs it: once with no
// transfer, once while one is held. Needs effective uid 0, as the read does.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/mvx.h"

namespace {

void BM_StatusRead(benchmark::State& state) {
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
BENCHMARK(BM_StatusRead);

}  // namespace

BENCHMARK_MAIN();
