// Sorting and paging lists of JSON objects: the library against the plain copy-and-sort algorithm
// and against two floors that any algorithm pays (looking every sort member up; copying the whole
// list into a result), on the same generated lists. Reports held-memory counters per element.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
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

// One list per size, generated once and shared by every variant.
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

// Frees a result outside the timed region, and has malloc finish the deferred part of that free
// (merging the freed chunks) there too. Otherwise the first large allocation of the next timed
// run pays for merging the previous run's million small chunks, whichever variant makes it.
void ReleaseUntimed(benchmark::State& state, Json::Value& result) {
  state.PauseTiming();
  result = Json::Value();
  malloc_trim(0);
  state.ResumeTiming();
}

// Reports what the timed work held at its peak beyond what its result still holds at the end.
class MemoryReport {
 public:
  void Start() { mvx_bench::ResetPeak(); }
  void Finish() {
    const std::size_t held = mvx_bench::HeldBytes();
    const std::size_t peak = mvx_bench::PeakBytes();
    extraBytes_ = std::max(extraBytes_, peak > held ? peak - held : 0);
  }
  void Publish(benchmark::State& state, std::size_t count) const {
    state.counters["extra_bytes_per_element"] =
        static_cast<double>(extraBytes_) / static_cast<double>(std::max<std::size_t>(count, 1));
  }

 private:
  std::size_t extraBytes_ = 0;
};

void Library(benchmark::State& state) {
  const Setup setup = SetupOf(state);
  QUAV_MVX::JsonCompare comparator;
  comparator.SetSortBy(setup.member);
  const QUAV_MVX::JsonSorter sorter(comparator);
  MemoryReport memory;
  for (auto _ : state) {
    Json::Value result(Json::objectValue);
    memory.Start();
    sorter.SortAndFilterJsonByKey(result, "items", setup.list, setup.offset, setup.limit);
    memory.Finish();
    benchmark::DoNotOptimize(result);
    ReleaseUntimed(state, result);
  }
  memory.Publish(state, setup.list.size());
}

// The plain algorithm: copy the list, sort the copy with a comparison that looks the member up on
// every call, and page it.
void Reference(benchmark::State& state) {
  const Setup setup = SetupOf(state);
  QUAV_MVX::JsonCompare comparator;
  comparator.SetSortBy(setup.member);
  const QUAV_MVX::JsonSorter sorter(comparator);
  MemoryReport memory;
  for (auto _ : state) {
    Json::Value result(Json::objectValue);
    memory.Start();
    {
      std::vector<Json::Value> copy = setup.list;
      std::sort(copy.begin(), copy.end(), sorter);
      sorter.FilterJson(result["items"], copy, setup.offset, setup.limit);
      result["total"] = static_cast<Json::LargestUInt>(result["items"].size());
      result["offset"] = setup.offset;
    }
    memory.Finish();
    benchmark::DoNotOptimize(result);
    ReleaseUntimed(state, result);
  }
  memory.Publish(state, setup.list.size());
}

// The lookup floor: each element's sort member looked up once, nothing else.
void LookupFloor(benchmark::State& state) {
  const Setup setup = SetupOf(state);
  const char* const begin = setup.member.data();
  const char* const end = begin + setup.member.size();
  for (auto _ : state) {
    for (const Json::Value& element : setup.list) {
      const Json::Value* member = element.find(begin, end);
      benchmark::DoNotOptimize(member);
    }
  }
}

// The copy floor: copies of every element appended to a JSON array in list order.
void CopyFloor(benchmark::State& state) {
  const Setup setup = SetupOf(state);
  for (auto _ : state) {
    Json::Value page(Json::arrayValue);
    for (const Json::Value& element : setup.list) page.append(element);
    benchmark::DoNotOptimize(page);
    ReleaseUntimed(state, page);
  }
}

// Copies of every element appended in a shuffled order: what copying costs when the order of the
// result is not the order of the list in memory, as a sorted page's order is not.
void ShuffledCopyFloor(benchmark::State& state) {
  const Setup setup = SetupOf(state);
  std::vector<std::size_t> order(setup.list.size());
  for (std::size_t position = 0; position < order.size(); ++position) order[position] = position;
  std::shuffle(order.begin(), order.end(), std::mt19937_64(kSeed));
  for (auto _ : state) {
    Json::Value page(Json::arrayValue);
    for (std::size_t position : order) page.append(setup.list[position]);
    benchmark::DoNotOptimize(page);
    ReleaseUntimed(state, page);
  }
}

// Every size, member and page.
void SizesMembersPages(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"n", "by_size", "page"});
  for (std::int64_t count : {1000, 100000, 1000000}) {
    for (std::int64_t member : {0, 1}) {
      for (std::int64_t page : {kFront, kMiddle, kWhole}) benchmark->Args({count, member, page});
    }
  }
  benchmark->Unit(benchmark::kMillisecond);
}

void SizesAndMembers(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"n", "by_size", "page"});
  for (std::int64_t count : {1000, 100000, 1000000}) {
    for (std::int64_t member : {0, 1}) benchmark->Args({count, member, kWhole});
  }
  benchmark->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(Library)->Apply(SizesMembersPages);
BENCHMARK(Reference)->Apply(SizesMembersPages);
BENCHMARK(LookupFloor)->Apply(SizesAndMembers);
BENCHMARK(CopyFloor)->Apply(SizesAndMembers);
BENCHMARK(ShuffledCopyFloor)->Apply(SizesAndMembers);

BENCHMARK_MAIN();
