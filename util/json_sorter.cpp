// The sorter: orders a list of JSON objects by its comparator and writes one page of it, with the
// counters "total" and "offset", into a result object. The caller's list is only read. A call runs
// through the files below in this order: sort_key (one key per element), page_selection (the
// page's keys in order), sort_key_order (how two keys compare), page_copy (the page's copies).
#include <functional>
#include <typeinfo>
#include <vector>

#include "util/page_copy_internal.h"
#include "util/page_selection_internal.h"
#include "util/request_utils.h"
#include "util/sort_key_internal.h"

namespace QUAV_MVX {

namespace {

// A page that ends within the first 1/kFrontPageListShare of the list is selected by keeping its
// keys in a heap during one pass, instead of extracting every key and selecting among them: the
// heap then stays small enough to beat the selection, which it no longer does for longer pages
// (sort_page_bench's pages measure both).
constexpr std::size_t kFrontPageListShare = 1024;

bool PagingAccepted(int offset, int limit) {
  return offset >= 0 && limit >= -1;
}

// Keys whose [bounds.first, bounds.last) are the page's, in page order, for a plain comparator.
std::vector<internal::SortKey> PageKeysByMember(const std::vector<Json::Value>& elements,
                                                const std::string& sortBy, bool decreasing,
                                                internal::PageBounds bounds) {
  if (bounds.first == bounds.last) return {};
  if (bounds.last > elements.size() / kFrontPageListShare) {
    std::vector<internal::SortKey> keys = internal::KeysOfList(elements, sortBy);
    internal::SelectPageOfKeys(keys, decreasing, bounds);
    return keys;
  }
  // A page near the front: one pass keeps just the keys up to the page's end.
  internal::FirstKeys firstKeys(bounds.last, decreasing);
  internal::KeyReader reader(elements, sortBy);
  for (std::size_t position = 0; position < elements.size(); ++position) {
    firstKeys.Offer(reader.Next());
  }
  return firstKeys.TakeInOrder();
}

}  // namespace

JsonSorter::JsonSorter(const JsonCompare& boundComparator) : comparator(boundComparator) {}

bool JsonSorter::operator()(const Json::Value& a, const Json::Value& b) const {
  return comparator.Compare(a, b);
}

int JsonSorter::FilterJson(Json::Value& page, const std::vector<Json::Value>& elements, int offset,
                           int limit) const {
  if (!PagingAccepted(offset, limit)) return -1;
  page = Json::Value(Json::arrayValue);
  const internal::PageBounds bounds = internal::BoundsOf(elements.size(), offset, limit);
  for (std::size_t position = bounds.first; position < bounds.last; ++position) {
    page.append(elements[position]);
  }
  return 0;
}

int JsonSorter::SortAndFilterJsonByKey(Json::Value& result, const std::string& pageKey,
                                       const std::vector<Json::Value>& elements, int offset,
                                       int limit) const {
  if (!PagingAccepted(offset, limit)) return -1;
  if (limit == 0) {
    result["total"] = Json::Value(static_cast<Json::LargestUInt>(elements.size()));
    return 0;
  }
  const internal::PageBounds bounds = internal::BoundsOf(elements.size(), offset, limit);
  const std::string sortBy = comparator.GetSortBy();
  // Only a plain JsonCompare is known to order by the member alone; a derived class may not.
  const bool byMember = !sortBy.empty() && typeid(comparator) == typeid(JsonCompare) &&
                        internal::FitsKeyIndex(elements.size());
  std::vector<internal::SortKey> keys;
  std::vector<std::size_t> positions;
  if (byMember) {
    keys = PageKeysByMember(elements, sortBy, comparator.GetSortDecreasing(), bounds);
  } else if (!sortBy.empty()) {
    positions = internal::SelectPageByComparison(
        elements.size(),
        [&](std::size_t a, std::size_t b) { return (*this)(elements[a], elements[b]); }, bounds);
  } else {
    // An empty sort key keeps the list's order, whatever the comparator is.
    for (std::size_t position = bounds.first; position < bounds.last; ++position) {
      positions.push_back(position);
    }
  }

  // Nothing is written before the order is known, so a throwing comparison leaves result as it was.
  Json::Value& page = result[pageKey];
  page = Json::Value(Json::arrayValue);
  if (byMember) {
    internal::CopyKeyedPage(page, elements, keys.data() + bounds.first, keys.data() + bounds.last);
  } else {
    internal::CopyPositionedPage(page, elements, positions);
  }
  const Json::ArrayIndex pageLength = page.size();
  result["total"] = Json::Value(static_cast<Json::LargestUInt>(pageLength));
  result["offset"] = Json::Value(offset);
  return 0;
}

int SortAndMaskJson(Json::Value& /*result*/, const std::string& /*key*/,
                    std::vector<Json::Value>& /*elements*/, QUAV::APIRequest& /*request*/,
                    JsonCompare& /*comparator*/) {
  return 0;
}

}  // namespace QUAV_MVX
