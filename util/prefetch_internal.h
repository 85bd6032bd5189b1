// Fetching an element's memory ahead of its turn. The sorter's passes over a list (the lookup of
// each element's sort member, the copy of each page element) would otherwise wait on one cache miss
// after another, since an element's member nodes lie wherever the allocator put them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QUAV_MVX {
namespace internal {

// How many elements ahead a pass fetches: far enough that a fetch completes before the element's
// turn, near enough that its lines are still cached then (sort_page_bench measures the passes).
inline constexpr std::size_t kFetchAhead = 8;

// Fetches the cache lines on both sides of an address. An element's member nodes and strings are
// allocated together when it is built or copied, so the lines around one of its members hold most
// of it. Fetching never faults: lines outside the element, or outside any mapping, cost only the
// fetch.
inline void FetchLinesAround(std::uintptr_t address) {
  constexpr int kLinesEachSide = 12;
  constexpr int kLineBytes = 64;
  for (int line = -kLinesEachSide; line < kLinesEachSide; ++line) {
    const std::uintptr_t fetched = address + static_cast<std::uintptr_t>(line * kLineBytes);
    // An address that may lie outside any object, only fetched, which pointer arithmetic could not
    // reach without undefined behaviour; no optimisation depends on it.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    __builtin_prefetch(reinterpret_cast<const void*>(fetched));
  }
}

}  // namespace internal
}  // namespace QUAV_MVX
