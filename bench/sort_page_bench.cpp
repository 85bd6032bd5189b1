// Sorting and paging lists of JSON objects, each benchmark a pair measured in the same iterations:
// the sorter and the floor it is held to (appending a copy of every element in list order for the
// whole list; one member lookup per element for a page). Reports the ratio of the pair's medians
// and the memory the sorter holds at its peak beyond its result.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "util/request_utils.h"

namespace {

constexpr unsigned kSeed = 20240611;

// Objects of eight members, as a share or task list would hold them.
std::vector<Json::Value> GenerateList(std::size_t count) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
  std::mt19937_64 random(kSeed + count);
  std::uniform_int_distribution<int> letter(0, sizeof(kLetters) - 2);
  std::uniform_int_distribution<int> length(6, 16);
  const auto text = [&] {
    std::string value(static_cast<std::size_t>(length(random)), ' ');
    for (char& character : value) character = kLetters[letter(random)];
    return value;
  };
  std::vector<Json::Value> list;
  list.reserve(count);
  for (std::size_t position = 0; position < count; ++position) {
    Json::Value element(Json::objectValue);
    element["id"] = static_cast<Json::UInt64>(position);
    element["name"] = text();
    element["size"] = static_cast<Json::Int64>(random() % 1000000000000ULL);
    element["owner"] = text();
    element["path"] = "/volume1/" + text();
    element["enabled"] = (random() & 1) != 0;
    element["ratio"] = static_cast<double>(random() % 10000) / 100.0;
    element["status"] = (random() % 3 == 0) ? "syncing" : "idle";
    list.push_back(std::move(element));
  }
  return list;
}

// One list per size, generated once and shared by every benchmark.
const std::vector<Json::Value>& ListOf(std::size_t count) {
  static std::map<std::size_t, std::vector<Json::Value>> lists;
  auto found = lists.find(count);
  if (found == lists.end()) found = lists.emplace(count, GenerateList(count)).first;
  return found->second;
}

const char* const kMembers[] = {"name", "size"};

enum Page { kFront, kMiddle, kWhole };

struct Setup {
  const std::vector<Json::Value>& list;
  std::string member;
  int offset;
  int limit;
};

// Arguments: list size, sort member (0 "name", 1 "size"), page (front, middle, whole).
Setup SetupOf(const benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const int pageKind = static_cast<int>(state.range(2));
  const int offset = pageKind == kMiddle ? static_cast<int>(count / 2) : 0;
  const int limit = pageKind == kWhole ? -1 : 50;
  return Setup{ListOf(count), kMembers[state.range(1)], offset, limit};
}

// Times work that builds something and releases it, as a caller's handler does. Afterwards, and
// untimed, malloc merges the chunks the release freed: otherwise whichever allocation comes next
// (in either member of the pair) pays for merging the previous run's million small chunks.
double TimedSeconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  malloc_trim(0);
  return elapsed.count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// What the sorter held at its peak beyond what its result holds at the end, over all runs.
class MemoryReport {
 public:
  void Start() { mvx_bench::ResetPeak(); }
  void Finish() {
    const std::size_t held = mvx_bench::HeldBytes();
    const std::size_t peak = mvx_bench::PeakBytes();
    extraBytes_ = std::max(extraBytes_, peak > held ? peak - held : 0);
  }
  double PerElement(std::size_t count) const {
    return static_cast<double>(extraBytes_) / static_cast<double>(std::max<std::size_t>(count, 1));
  }

 private:
  std::size_t extraBytes_ = 0;
};

// The sorter's call and the release of its result.
void SortAndRelease(const Setup& setup, const QUAV_MVX::JsonSorter& sorter, MemoryReport& memory) {
  Json::Value result(Json::objectValue);
  memory.Start();
  sorter.SortAndFilterJsonByKey(result, "items", setup.list, setup.offset, setup.limit);
  memory.Finish();
  benchmark::DoNotOptimize(result);
}

// The copy floor: copies of every element appended to a JSON array in list order, and released.
void CopyAndRelease(const Setup& setup) {
  Json::Value page(Json::arrayValue);
  for (const Json::Value& element : setup.list) page.append(element);
  benchmark::DoNotOptimize(page);
}

// The lookup floor: each element's sort member looked up once, nothing else.
void LookUpEveryMember(const Setup& setup) {
  const char* const begin = setup.member.data();
  const char* const end = begin + setup.member.size();
  for (const Json::Value& element : setup.list) {
    const Json::Value* member = element.find(begin, end);
    benchmark::DoNotOptimize(member);
  }
}

// Runs the sorter and a floor in every iteration, alternating which goes first so that neither
// always inherits the other's cache and heap state. The benchmark's time is the sorter's.
void MeasurePair(benchmark::State& state, const std::function<void(const Setup&)>& floor,
                 const char* ratioName) {
  const Setup setup = SetupOf(state);
  QUAV_MVX::JsonCompare comparator;
  comparator.SetSortBy(setup.member);
  const QUAV_MVX::JsonSorter sorter(comparator);
  MemoryReport memory;
  std::vector<double> sorterSeconds;
  std::vector<double> floorSeconds;
  bool sorterFirst = true;
  for (auto _ : state) {
    const auto runSorter = [&] {
      sorterSeconds.push_back(TimedSeconds([&] { SortAndRelease(setup, sorter, memory); }));
    };
    const auto runFloor = [&] { floorSeconds.push_back(TimedSeconds([&] { floor(setup); })); };
    if (sorterFirst) {
      runSorter();
      runFloor();
    } else {
      runFloor();
      runSorter();
    }
    sorterFirst = !sorterFirst;
    state.SetIterationTime(sorterSeconds.back());
  }
  const double sorterMedian = Median(sorterSeconds);
  const double floorMedian = Median(floorSeconds);
  state.counters[ratioName] = sorterMedian / floorMedian;
  state.counters["sorter_ms"] = sorterMedian * 1e3;
  state.counters["floor_ms"] = floorMedian * 1e3;
  state.counters["extra_bytes_per_element"] = memory.PerElement(setup.list.size());
}

void WholeListAgainstCopyFloor(benchmark::State& state) {
  MeasurePair(state, CopyAndRelease, "ratio_to_copy_floor");
}

void PageAgainstLookupFloor(benchmark::State& state) {
  MeasurePair(state, LookUpEveryMember, "ratio_to_lookup_floor");
}

// Fewer iterations for longer lists keep the whole run to a few minutes; at least 3 for a median.
constexpr std::int64_t IterationsFor(std::int64_t count) {
  return count >= 1000000 ? 5 : (count >= 100000 ? 15 : 300);
}

template <std::int64_t kCount, Page... kPages>
void BothMembers(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"n", "by_size", "page"});
  for (std::int64_t member : {0, 1}) {
    for (Page page : {kPages...}) benchmark->Args({kCount, member, page});
  }
  benchmark->Iterations(IterationsFor(kCount))->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(WholeListAgainstCopyFloor)->Apply(BothMembers<1000, kWhole>);
BENCHMARK(WholeListAgainstCopyFloor)->Apply(BothMembers<100000, kWhole>);
BENCHMARK(WholeListAgainstCopyFloor)->Apply(BothMembers<1000000, kWhole>);
BENCHMARK(PageAgainstLookupFloor)->Apply(BothMembers<1000, kFront, kMiddle>);
BENCHMARK(PageAgainstLookupFloor)->Apply(BothMembers<100000, kFront, kMiddle>);
BENCHMARK(PageAgainstLookupFloor)->Apply(BothMembers<1000000, kFront, kMiddle>);

BENCHMARK_MAIN();
