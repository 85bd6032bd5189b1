// Picks which elements of a list make up one page of it, in sorted order, without copying or
// reordering the list itself: the sorter then copies just those elements into its result.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <string>
#include <vector>

#include "util/request_utils.h"

namespace QUAV_MVX {
namespace internal {

// Positions [first, last) of the sorted list that the page covers; first == last for an empty page.
struct PageBounds {
  std::size_t first;
  std::size_t last;
};

// The page of a list of `count` elements for an accepted offset (>= 0) and limit (>= -1; -1 is to
// the end). The end is computed without overflow, so a limit of INT_MAX reaches the end of the
// list.
PageBounds BoundsOf(std::size_t count, int offset, int limit);

// True when the list is short enough for the member path (its positions fit the keys' index).
bool FitsMemberPath(std::size_t count);

// List positions of the page's elements, ordered by the member `member` as JsonCompare orders it,
// ties in list order in both directions. Looks each member up once and never calls a comparator.
std::vector<std::size_t> SelectPageByMember(const std::vector<Json::Value>& elements,
                                            const std::string& member, bool decreasing,
                                            PageBounds bounds);

// List positions of the page's elements, ordered by the sorter's comparison with a stable merge
// sort (ties in list order). Any answers of the comparison give some order and stay inside the
// list.
std::vector<std::size_t> SelectPageByComparison(const std::vector<Json::Value>& elements,
                                                const JsonSorter& sorter, PageBounds bounds);

}  // namespace internal
}  // namespace QUAV_MVX
