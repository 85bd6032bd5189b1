// The sorter: orders a list of JSON objects by its comparator and writes one page of it, with the
// counters "total" and "offset", into a result object. The caller's list is only read.
#include <typeinfo>
#include <utility>

#include "util/page_copy_internal.h"
#include "util/page_selection_internal.h"
#include "util/request_utils.h"

namespace QUAV_MVX {

namespace {

bool PagingAccepted(int offset, int limit) {
  return offset >= 0 && limit >= -1;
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
  std::vector<std::size_t> pagePositions;
  const std::string sortBy = comparator.GetSortBy();
  if (sortBy.empty()) {
    // An empty sort key keeps the list's order, whatever the comparator is.
    for (std::size_t position = bounds.first; position < bounds.last; ++position) {
      pagePositions.push_back(position);
    }
  } else if (typeid(comparator) == typeid(JsonCompare) &&
             internal::FitsMemberPath(elements.size())) {
    // Only a plain JsonCompare is known to order by the member alone; a derived class may not.
    pagePositions =
        internal::SelectPageByMember(elements, sortBy, comparator.GetSortDecreasing(), bounds);
  } else {
    pagePositions = internal::SelectPageByComparison(elements, *this, bounds);
  }

  // Nothing is written before the order is known, so a throwing comparison leaves result as it was.
  Json::Value& page = result[pageKey];
  page = Json::Value(Json::arrayValue);
  const std::size_t pageLength = pagePositions.size();
  internal::CopyPage(page, elements, std::move(pagePositions));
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
