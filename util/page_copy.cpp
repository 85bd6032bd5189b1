// Page copying. A sorted page visits the list out of its memory order, and a deep copy of an object
// waits on a cache miss for each of its member nodes; so the memory of the elements a few places
// ahead in the page is fetched while the current one is copied. The copies are made in page order,
// which lays them out in memory in the order the caller will later walk and free them.
#include "util/page_copy_internal.h"

#include <cstdint>

#include "util/prefetch_internal.h"

namespace QUAV_MVX {
namespace internal {

void CopyKeyedPage(Json::Value& page, const std::vector<Json::Value>& elements,
                   const SortKey* first, const SortKey* last) {
  const std::size_t length = static_cast<std::size_t>(last - first);
  for (std::size_t next = 0; next < length; ++next) {
    // The element's value in the list twice as far ahead, so it is cached when its members are.
    if (next + 2 * kFetchAhead < length)
      __builtin_prefetch(&elements[first[next + 2 * kFetchAhead].index]);
    if (next + kFetchAhead < length && first[next + kFetchAhead].storage != nullptr) {
      FetchLinesAround(reinterpret_cast<std::uintptr_t>(first[next + kFetchAhead].storage));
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
