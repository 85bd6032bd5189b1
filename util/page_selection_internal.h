// Picks which elements of a list make up one page of it, in sorted order, without copying or
// reordering the list itself: the sorter then copies just those elements into its result.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "util/sort_key_internal.h"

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

// Reorders the keys of a whole list (one per element, in any order) so that keys[first, last) are
// the page's keys in page order: by CompareKeys in the given direction, ties by list position in
// both directions, as a stable sort of the whole list would place them. Keys outside the page are
// left in some order. Never throws.
void SelectPageOfKeys(std::vector<SortKey>& keys, bool decreasing, PageBounds bounds);

// Keeps the `count` first keys offered so far in page order (the direction, ties by list position)
// in a bounded max-heap: for a page near the front, memory grows with the page's end rather than
// with the list.
class FirstKeys {
 public:
  FirstKeys(std::size_t count, bool decreasing);

  void Offer(const SortKey& key);

  // The kept keys in page order; the object is spent afterwards.
  std::vector<SortKey> TakeInOrder();

 private:
  std::vector<SortKey> heap_;
  std::size_t count_;
  bool decreasing_;
};

// List positions of the page's elements, ordered by `less` (true when the element at the first
// position goes before the one at the second) with a stable merge sort: ties in list order. Any
// answers of `less` give some order and stay inside the list; an exception from it passes on.
std::vector<std::size_t> SelectPageByComparison(
    std::size_t count, const std::function<bool(std::size_t, std::size_t)>& less,
    PageBounds bounds);

}  // namespace internal
}  // namespace QUAV_MVX
