// The map step of a `set` on the simulated appliance (look up the network-backup service's volume,
// parse its path, register the sync service), with the entry new or already there, and the removal
// of the entry, on maps of 10 and 100,000 entries: the account writes the map, so what a large one
// costs a call is its to choose.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/quavsdk.h"
#include "platform/quavservice.h"

namespace {

namespace fs = std::filesystem;

// A copy of the default state whose map holds the network-backup service's entry and count others.
class MapState {
 public:
  explicit MapState(int64_t count) {
    std::string pattern = (fs::temp_directory_path() / "map-step-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    fs::copy(QUAV_SIM_DEFAULT_STATE, root_, fs::copy_options::recursive);
    std::ofstream map(root_ + "/etc/config/service_map/volume.map", std::ios::trunc);
    map << "Ravlo=DataVol1\n";
    for (int64_t key = 1; key < count; ++key) map << key << "=X\n";
    setenv("QUAV_SIM_ROOT", root_.c_str(), 1);  // NOLINT(concurrency-mt-unsafe): one thread
  }
  ~MapState() {
    unsetenv("QUAV_SIM_ROOT");  // NOLINT(concurrency-mt-unsafe): one thread
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  MapState(const MapState&) = delete;
  MapState& operator=(const MapState&) = delete;

 private:
  std::string root_;
};

void RegisterAfterLookup(benchmark::State& state) {
  MapState map(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    if (QUAVServiceVolumeUnregister("mvx", 0) != 0) state.SkipWithError("unregister failed");
    state.ResumeTiming();
    char path[512] = {};
    VolumePathInfo info{};
    if (QUAVShareServiceVolumeGetbyLink("Ravlo", path, sizeof(path)) <= 0 ||
        VolumePathParseEx(path, &info) != 0 || QUAVServiceVolumeRegister("mvx", &info, 0) != 0) {
      state.SkipWithError("map step failed");
    }
  }
}

// A set that switches on again: the map already gives the sync service the volume it registers.
void RegisterUnchangedAfterLookup(benchmark::State& state) {
  MapState map(state.range(0));
  char path[512] = {};
  VolumePathInfo info{};
  if (QUAVShareServiceVolumeGetbyLink("Ravlo", path, sizeof(path)) <= 0 ||
      VolumePathParseEx(path, &info) != 0 || QUAVServiceVolumeRegister("mvx", &info, 0) != 0) {
    state.SkipWithError("first map step failed");
  }
  for (auto _ : state) {
    if (QUAVShareServiceVolumeGetbyLink("Ravlo", path, sizeof(path)) <= 0 ||
        VolumePathParseEx(path, &info) != 0 || QUAVServiceVolumeRegister("mvx", &info, 0) != 0) {
      state.SkipWithError("map step failed");
    }
  }
}

void Unregister(benchmark::State& state) {
  MapState map(state.range(0));
  char path[512] = {};
  VolumePathInfo info{};
  if (QUAVShareServiceVolumeGetbyLink("Ravlo", path, sizeof(path)) <= 0 ||
      VolumePathParseEx(path, &info) != 0) {
    state.SkipWithError("lookup failed");
  }
  for (auto _ : state) {
    state.PauseTiming();
    if (QUAVServiceVolumeRegister("mvx", &info, 0) != 0) state.SkipWithError("register failed");
    state.ResumeTiming();
    if (QUAVServiceVolumeUnregister("mvx", 0) != 0) state.SkipWithError("unregister failed");
  }
}

BENCHMARK(RegisterAfterLookup)
    ->ArgName("entries")
    ->Arg(10)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(RegisterUnchangedAfterLookup)
    ->ArgName("entries")
    ->Arg(10)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(Unregister)
    ->ArgName("entries")
    ->Arg(10)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
