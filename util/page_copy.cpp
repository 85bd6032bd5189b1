// Page copying. A sorted page visits the list out of its memory order, and a deep copy of an object
// waits on a cache miss for each of its member nodes; so the memory of the elements a few places
// ahead in the page is fetched while the current one is copied. The copies are made in page order,
// which lays them out in memory in the order the caller will later walk and free them.
#include "util/page_copy_internal.h"

#include <cstdint>

namespace QUAV_MVX {
namespace internal {

namespace {

// How many page elements ahead the element's memory around its sort member is fetched (its value
// in the list twice as far). Copying 10^6 objects of 8 members in sorted order took 2.26-2.36 s 8
// ahead, 2.36-2.55 s 16 ahead and 2.33-2.65 s 4 ahead; 1.85-2.0 s in list order without fetching.
constexpr std::size_t kFetchAhead = 8;

// An element's member nodes and strings are allocated together when it is built or copied, so the
// lines around its sort member hold most of it. 12 lines on each side copied those objects as fast
// (2.19-2.35 s) as fetching each element's exact extent found by walking its members (2.20-2.50 s).
constexpr int kFetchLinesEachSide = 12;
constexpr int kLine = 64;

// Fetching never faults, so lines outside the element (or outside any mapping) cost nothing more
// than the fetch.
void FetchAround(const void* storage) {
  const auto middle = reinterpret_cast<std::uintptr_t>(storage);
  for (int line = -kFetchLinesEachSide; line < kFetchLinesEachSide; ++line) {
    __builtin_prefetch(
        reinterpret_cast<const void*>(middle + static_cast<std::uintptr_t>(line * kLine)));
  }
}

}  // namespace

void CopyKeyedPage(Json::Value& page, const std::vector<Json::Value>& elements,
                   const SortKey* first, const SortKey* last) {
  const std::size_t length = static_cast<std::size_t>(last - first);
  for (std::size_t next = 0; next < length; ++next) {
    if (next + 2 * kFetchAhead < length)
      __builtin_prefetch(&elements[first[next + 2 * kFetchAhead].index]);
    if (next + kFetchAhead < length && first[next + kFetchAhead].storage != nullptr) {
      FetchAround(first[next + kFetchAhead].storage);
    }
    page.append(elements[first[next].index]);
  }
}

void CopyPositionedPage(Json::Value& page, const std::vector<Json::Value>& elements,
                        const std::vector<std::size_t>& positions) {
  for (std::size_t position : positions) page.append(elements[position]);
}

}  // namespace internal
}  // namespace QUAV_MVX
