// Page selection: by extracted sort keys with a partial selection when the page ends before the
// list does, or by a stable merge sort of positions when a derived comparator decides the order.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>

#include "util/page_selection_internal.h"
#include "util/sort_key_internal.h"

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

// Yields the keys of a list's elements in list order. Each member is found a few elements before
// its key is built, and its string starts loading then, so that building keys does not wait on
// one cache miss after another.
class KeysInListOrder {
 public:
  KeysInListOrder(const std::vector<Json::Value>& elements, const std::string& member)
      : elements_(elements), member_(member) {
    for (std::size_t position = 0; position < kAhead && position < elements_.size(); ++position) {
      ahead_[position] = Find(position);
    }
  }

  // The key of the next element; called once per element, never past the end of the list.
  SortKey Next() {
    const std::size_t slot = next_ % kAhead;
    SortKey key = MakeSortKey(ahead_[slot]);
    key.index = static_cast<std::uint32_t>(next_);
    if (next_ + kAhead < elements_.size()) ahead_[slot] = Find(next_ + kAhead);
    ++next_;
    return key;
  }

 private:
  static constexpr std::size_t kAhead = 8;

  const Json::Value* Find(std::size_t position) const {
    const Json::Value* found = FindMember(elements_[position], member_);
    if (found != nullptr && found->type() == Json::stringValue) {
      __builtin_prefetch(found->asCString());
    }
    return found;
  }

  const std::vector<Json::Value>& elements_;
  const std::string& member_;
  const Json::Value* ahead_[kAhead] = {};
  std::size_t next_ = 0;
};

std::vector<std::size_t> PositionsOf(std::vector<SortKey>::const_iterator begin,
                                     std::vector<SortKey>::const_iterator end) {
  std::vector<std::size_t> positions;
  positions.reserve(static_cast<std::size_t>(end - begin));
  for (auto key = begin; key != end; ++key) positions.push_back(key->index);
  return positions;
}

// A short page near the front: one pass keeping the `last` least keys in a bounded max-heap, so
// memory grows with the page's end rather than with the list.
std::vector<std::size_t> SelectWithHeap(const std::vector<Json::Value>& elements,
                                        const std::string& member, KeyOrder order,
                                        PageBounds bounds) {
  std::vector<SortKey> heap;
  heap.reserve(bounds.last);
  KeysInListOrder keysInOrder(elements, member);
  for (std::size_t position = 0; position < elements.size(); ++position) {
    const SortKey key = keysInOrder.Next();
    if (heap.size() < bounds.last) {
      heap.push_back(key);
      std::push_heap(heap.begin(), heap.end(), order);
    } else if (order(key, heap.front())) {
      std::pop_heap(heap.begin(), heap.end(), order);
      heap.back() = key;
      std::push_heap(heap.begin(), heap.end(), order);
    }
  }
  std::sort_heap(heap.begin(), heap.end(), order);
  return PositionsOf(heap.begin() + static_cast<std::ptrdiff_t>(bounds.first), heap.end());
}

// Every element's key, in list order.
std::vector<SortKey> AllKeys(const std::vector<Json::Value>& elements, const std::string& member) {
  std::vector<SortKey> keys;
  keys.reserve(elements.size());
  KeysInListOrder keysInOrder(elements, member);
  for (std::size_t position = 0; position < elements.size(); ++position) {
    keys.push_back(keysInOrder.Next());
  }
  return keys;
}

// Any other page: every key in one array, the page's range selected in O(n log k) and only that
// range sorted.
std::vector<std::size_t> SelectWithKeys(const std::vector<Json::Value>& elements,
                                        const std::string& member, KeyOrder order,
                                        PageBounds bounds) {
  std::vector<SortKey> keys = AllKeys(elements, member);
  const auto begin = keys.begin();
  const auto first = begin + static_cast<std::ptrdiff_t>(bounds.first);
  const auto last = begin + static_cast<std::ptrdiff_t>(bounds.last);
  if (first != begin) std::nth_element(begin, first, keys.end(), order);
  if (last == keys.end()) {
    std::sort(first, last, order);
  } else if (bounds.last - bounds.first <= (elements.size() - bounds.first) / 16) {
    std::partial_sort(first, last, keys.end(), order);
  } else {
    std::nth_element(first, last, keys.end(), order);
    std::sort(first, last, order);
  }
  return PositionsOf(first, last);
}

// Sorts runs of a few positions by insertion and merges them bottom-up. Every loop is bounded by
// positions, never by the comparison's answers, and a later position moves before an earlier one
// only when the comparison says so: stable, and safe for any comparison.
template <typename Less>
void MergeSortPositions(std::vector<std::size_t>& positions, Less less) {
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

bool FitsMemberPath(std::size_t count) {
  return static_cast<std::uint64_t>(count) <= std::numeric_limits<std::uint32_t>::max();
}

std::vector<std::size_t> SelectPageByMember(const std::vector<Json::Value>& elements,
                                            const std::string& member, bool decreasing,
                                            PageBounds bounds) {
  if (bounds.first == bounds.last) return {};
  const KeyOrder order{decreasing};
  if (bounds.last <= elements.size() / 16) return SelectWithHeap(elements, member, order, bounds);
  return SelectWithKeys(elements, member, order, bounds);
}

std::vector<std::size_t> SelectPageByComparison(const std::vector<Json::Value>& elements,
                                                const JsonSorter& sorter, PageBounds bounds) {
  std::vector<std::size_t> positions(elements.size());
  std::iota(positions.begin(), positions.end(), std::size_t{0});
  MergeSortPositions(
      positions, [&](std::size_t a, std::size_t b) { return sorter(elements[a], elements[b]); });
  return std::vector<std::size_t>(positions.begin() + static_cast<std::ptrdiff_t>(bounds.first),
                                  positions.begin() + static_cast<std::ptrdiff_t>(bounds.last));
}

}  // namespace internal
}  // namespace QUAV_MVX
