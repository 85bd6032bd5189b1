// Page selection: the page's range of all the keys selected and sorted, or a bounded heap of the
// first keys for a page near the front; a stable merge sort of positions when a derived comparator
// decides the order.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <utility>

#include "util/page_selection_internal.h"
#include "util/sort_key_order_internal.h"

namespace QUAV_MVX {
namespace internal {

namespace {

// Keys in the comparator's direction, ties broken by list position: a total order, so every
// selection below gives the same page as a stable sort of the whole list.
struct KeyOrder {
  bool decreasing;

  bool operator()(const SortKey& a, const SortKey& b) const {
    int order = CompareKeys(a, b);
    if (decreasing) order = -order;
    return order != 0 ? order < 0 : a.index < b.index;
  }
};

// Sorts runs of a few positions by insertion and merges them bottom-up. Every loop is bounded by
// positions, never by the comparison's answers, and a later position moves before an earlier one
// only when the comparison says so: stable, and safe for any comparison.
void MergeSortPositions(std::vector<std::size_t>& positions,
                        const std::function<bool(std::size_t, std::size_t)>& less) {
  // Runs of this many positions are sorted by insertion before merging: short enough for insertion
  // to beat merging within a run, long enough to spare a few merge passes.
  constexpr std::size_t kRun = 16;
  const std::size_t count = positions.size();
  for (std::size_t runBegin = 0; runBegin < count; runBegin += kRun) {
    const std::size_t runEnd = std::min(count, runBegin + kRun);
    for (std::size_t next = runBegin + 1; next < runEnd; ++next) {
      const std::size_t moving = positions[next];
      std::size_t slot = next;
      while (slot > runBegin && less(moving, positions[slot - 1])) {
        positions[slot] = positions[slot - 1];
        --slot;
      }
      positions[slot] = moving;
    }
  }
  std::vector<std::size_t> merged(count);
  for (std::size_t width = kRun; width < count; width *= 2) {
    for (std::size_t left = 0; left < count; left += 2 * width) {
      const std::size_t middle = std::min(count, left + width);
      const std::size_t right = std::min(count, left + 2 * width);
      std::size_t fromLeft = left;
      std::size_t fromRight = middle;
      std::size_t out = left;
      while (fromLeft < middle && fromRight < right) {
        merged[out++] = less(positions[fromRight], positions[fromLeft]) ? positions[fromRight++]
                                                                        : positions[fromLeft++];
      }
      while (fromLeft < middle) merged[out++] = positions[fromLeft++];
      while (fromRight < right) merged[out++] = positions[fromRight++];
    }
    positions.swap(merged);
  }
}

}  // namespace

PageBounds BoundsOf(std::size_t count, int offset, int limit) {
  const auto first = static_cast<std::uint64_t>(offset);
  std::uint64_t last = count;
  if (limit != -1) last = std::min<std::uint64_t>(last, first + static_cast<std::uint64_t>(limit));
  if (first >= last) return PageBounds{0, 0};
  return PageBounds{static_cast<std::size_t>(first), static_cast<std::size_t>(last)};
}

void SelectPageOfKeys(std::vector<SortKey>& keys, bool decreasing, PageBounds bounds) {
  if (bounds.first == bounds.last) return;
  const KeyOrder order{decreasing};
  const auto begin = keys.begin();
  const auto end = keys.end();
  const auto first = begin + static_cast<std::ptrdiff_t>(bounds.first);
  const auto last = begin + static_cast<std::ptrdiff_t>(bounds.last);
  if (first != begin) std::nth_element(begin, first, end, order);
  if (last != end) std::nth_element(first, last, end, order);
  std::sort(first, last, order);
}

FirstKeys::FirstKeys(std::size_t count, bool decreasing) : count_(count), decreasing_(decreasing) {
  heap_.reserve(count);
}

void FirstKeys::Offer(const SortKey& key) {
  const KeyOrder order{decreasing_};
  if (heap_.size() < count_) {
    heap_.push_back(key);
    std::push_heap(heap_.begin(), heap_.end(), order);
  } else if (count_ != 0 && order(key, heap_.front())) {
    std::pop_heap(heap_.begin(), heap_.end(), order);
    heap_.back() = key;
    std::push_heap(heap_.begin(), heap_.end(), order);
  }
}

std::vector<SortKey> FirstKeys::TakeInOrder() {
  std::sort_heap(heap_.begin(), heap_.end(), KeyOrder{decreasing_});
  return std::move(heap_);
}

std::vector<std::size_t> SelectPageByComparison(
    std::size_t count, const std::function<bool(std::size_t, std::size_t)>& less,
    PageBounds bounds) {
  std::vector<std::size_t> positions(count);
  std::iota(positions.begin(), positions.end(), std::size_t{0});
  MergeSortPositions(positions, less);
  return std::vector<std::size_t>(positions.begin() + static_cast<std::ptrdiff_t>(bounds.first),
                                  positions.begin() + static_cast<std::ptrdiff_t>(bounds.last));
}

}  // namespace internal
}  // namespace QUAV_MVX
