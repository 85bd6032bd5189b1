// Copies the selected elements of a list into a page array, in page order.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <vector>

namespace QUAV_MVX {
namespace internal {

// Appends to `page` (an array) copies of elements[positions[0]], elements[positions[1]], ...
// Every position must be inside the list. On an allocation failure the page may hold null
// elements where copies were still to come.
void CopyPage(Json::Value& page, const std::vector<Json::Value>& elements,
              std::vector<std::size_t> positions);

}  // namespace internal
}  // namespace QUAV_MVX
