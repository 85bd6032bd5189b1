// Copies the selected elements of a list into a page array, in page order.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <vector>

#include "util/sort_key_internal.h"

namespace QUAV_MVX {
namespace internal {

// Appends to `page` (an array) copies of elements[key.index] for each key of [first, last), in
// that order. Every index must be inside the list.
void CopyKeyedPage(Json::Value& page, const std::vector<Json::Value>& elements,
                   const SortKey* first, const SortKey* last);

// Appends to `page` (an array) copies of elements[position] for each of `positions`, in order.
// Every position must be inside the list.
void CopyPositionedPage(Json::Value& page, const std::vector<Json::Value>& elements,
                        const std::vector<std::size_t>& positions);

}  // namespace internal
}  // namespace QUAV_MVX
