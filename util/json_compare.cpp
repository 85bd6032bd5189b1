// The comparator of list elements: one sort member and a direction.
#include "util/request_utils.h"
#include "util/sort_key_internal.h"
#include "util/sort_key_order_internal.h"

namespace QUAV_MVX {

// Orders two JSON values by one named member: Compare hands the stored name to CompareByKey, which
// makes a sort key from each value's member and reduces their three-way order to a less-than
// answer.
JsonCompare::JsonCompare() : sortDecreasing(false) {}

std::string JsonCompare::GetSortBy() const {
  return sortBy;
}

void JsonCompare::SetSortBy(const std::string& newSortBy) {
  sortBy = newSortBy;
}

bool JsonCompare::GetSortDecreasing() const {
  return sortDecreasing;
}

void JsonCompare::SetSortDecreasing(bool decreasing) {
  sortDecreasing = decreasing;
}

bool JsonCompare::CompareByKey(const Json::Value& a, const Json::Value& b,
                               const std::string& key) const {
  const internal::SortKey keyA = internal::MakeSortKey(internal::FindMember(a, key));
  const internal::SortKey keyB = internal::MakeSortKey(internal::FindMember(b, key));
  const int order = internal::CompareKeys(keyA, keyB);
  // Strict in both directions, so keys that tie answer false whichever way the arguments stand;
  // negating the ascending answer would make ties true.
  return sortDecreasing ? order > 0 : order < 0;
}

bool JsonCompare::Compare(const Json::Value& a, const Json::Value& b) const {
  return CompareByKey(a, b, sortBy);
}

}  // namespace QUAV_MVX
