// The sorter against the plain algorithm it must match: copy the list, stable-sort it with the same
// comparison, page the copy. Every offset and limit, both directions, generated mixed lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mixed_elements.h"
#include "util/request_utils.h"

namespace QUAV_MVX {
namespace {

using testing_support::IdsOf;
using testing_support::kSortMember;

// The reference: what the sorter's result must equal, member for member. `sortedCopy` is a copy of
// the list, stable-sorted with the sorter's comparison when the sort key is not empty.
Json::Value ReferencePage(const JsonSorter& sorter, const std::vector<Json::Value>& sortedCopy,
                          int offset, int limit) {
  Json::Value result(Json::objectValue);
  result["other"] = "kept";
  if (limit == 0) {
    result["total"] = static_cast<Json::LargestUInt>(sortedCopy.size());
    return result;
  }
  sorter.FilterJson(result["page"], sortedCopy, offset, limit);
  result["total"] = static_cast<Json::LargestUInt>(result["page"].size());
  result["offset"] = offset;
  return result;
}

void ExpectSameResult(const Json::Value& actual, const Json::Value& expected) {
  // Page elements may hold NaN, which never equals itself: compare pages by element identity.
  EXPECT_EQ(IdsOf(actual["page"]), IdsOf(expected["page"]));
  EXPECT_EQ(actual.getMemberNames(), expected.getMemberNames());
  EXPECT_EQ(actual["total"], expected["total"]);
  EXPECT_EQ(actual["total"].type(), Json::uintValue);
  EXPECT_EQ(actual["offset"], expected["offset"]);
  EXPECT_EQ(actual["other"], expected["other"]);
}

// Offsets and limits that reach every selection strategy: short pages near the front, short and
// long pages in the middle, whole lists, and pages past the end.
std::vector<int> InterestingValues(int count) {
  std::set<int> values = {
      0,         1,         2,         3,     count / 16, count / 16 + 1, count / 4, count / 2 - 1,
      count / 2, count - 2, count - 1, count, count + 1,  count + 7,      INT_MAX};
  std::vector<int> result;
  for (int value : values) {
    if (value >= 0) result.push_back(value);
  }
  return result;
}

class SorterAgainstReference : public ::testing::TestWithParam<int> {};

// A comparator of a derived class that keeps the base comparison: the sorter takes its general
// path for it, which must agree with the member path of a plain JsonCompare.
class SameAsBase : public JsonCompare {};

template <typename Comparator>
void CheckEveryPage(const std::vector<Json::Value>& elements, bool everyValue) {
  const int count = static_cast<int>(elements.size());
  Comparator comparator;
  comparator.SetSortBy(kSortMember);
  const JsonSorter sorter(comparator);
  std::vector<int> values;
  if (everyValue) {
    for (int value = 0; value <= count + 1; ++value) values.push_back(value);
    values.push_back(INT_MAX);
  } else {
    values = InterestingValues(count);
  }
  std::vector<int> limits = values;
  limits.push_back(-1);
  for (bool decreasing : {false, true}) {
    comparator.SetSortDecreasing(decreasing);
    std::vector<Json::Value> sortedCopy = elements;
    std::stable_sort(sortedCopy.begin(), sortedCopy.end(), sorter);
    for (int offset : values) {
      for (int limit : limits) {
        SCOPED_TRACE(::testing::Message() << "offset " << offset << " limit " << limit
                                          << (decreasing ? " decreasing" : " increasing"));
        Json::Value result(Json::objectValue);
        result["other"] = "kept";
        ASSERT_EQ(sorter.SortAndFilterJsonByKey(result, "page", elements, offset, limit), 0);
        ExpectSameResult(result, ReferencePage(sorter, sortedCopy, offset, limit));
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

TEST_P(SorterAgainstReference, GivesTheReferenceSliceForEveryPage) {
  std::mt19937 random(static_cast<unsigned>(7919 * GetParam() + 1));
  const std::vector<Json::Value> elements =
      testing_support::MixedElements(random, static_cast<std::size_t>(GetParam()));
  const bool everyValue = GetParam() <= 40;
  CheckEveryPage<JsonCompare>(elements, everyValue);
  CheckEveryPage<SameAsBase>(elements, everyValue);
}

INSTANTIATE_TEST_SUITE_P(ListSizes, SorterAgainstReference,
                         ::testing::Values(0, 1, 2, 5, 17, 40, 333, 1000),
                         [](const ::testing::TestParamInfo<int>& size) {
                           return "Elements" + std::to_string(size.param);
                         });

struct PageRequest {
  int offset;
  int limit;
};

// Lists long enough that a page ending in the first 1/1024 of the list is selected with a heap,
// and pages on both sides of that end, of both sides of the copy's fetch distance (8 and 16
// elements), empty, and reaching past the end.
std::vector<PageRequest> StrategyEdges(int count) {
  const int heapEnd = count / 1024;
  std::vector<PageRequest> requests = {
      {0, heapEnd},     {0, heapEnd + 1}, {1, heapEnd - 1}, {1, heapEnd},    {heapEnd, 1},
      {heapEnd - 1, 1}, {0, 1},           {0, 7},           {0, 8},          {0, 9},
      {3, 16},          {3, 17},          {count / 2, 15},  {count / 2, 16}, {count / 2, 17},
      {count - 9, 8},   {count - 8, 8},   {count - 8, 9},   {count - 1, -1}, {count, -1},
      {count, 5},       {count + 3, 1},   {0, -1},          {0, INT_MAX},    {5000, 4096},
      {100, INT_MAX},   {1, 5000},        {3000, -1},       {0, count},      {0, count + 1}};
  return requests;
}

TEST(SorterAgainstReferenceStrategyEdges, GivesTheReferenceSlice) {
  for (int count : {2048, 9000}) {
    std::mt19937 random(static_cast<unsigned>(count));
    const std::vector<Json::Value> elements =
        testing_support::MixedElements(random, static_cast<std::size_t>(count));
    JsonCompare comparator;
    comparator.SetSortBy(kSortMember);
    const JsonSorter sorter(comparator);
    for (bool decreasing : {false, true}) {
      comparator.SetSortDecreasing(decreasing);
      std::vector<Json::Value> sortedCopy = elements;
      std::stable_sort(sortedCopy.begin(), sortedCopy.end(), sorter);
      for (const PageRequest& request : StrategyEdges(count)) {
        SCOPED_TRACE(::testing::Message()
                     << count << " elements, offset " << request.offset << " limit "
                     << request.limit << (decreasing ? " decreasing" : " increasing"));
        Json::Value result(Json::objectValue);
        result["other"] = "kept";
        ASSERT_EQ(
            sorter.SortAndFilterJsonByKey(result, "page", elements, request.offset, request.limit),
            0);
        ExpectSameResult(result, ReferencePage(sorter, sortedCopy, request.offset, request.limit));
      }
    }
  }
}

TEST(SorterAgainstReferenceInput, LeavesTheListUnchanged) {
  std::mt19937 random(5);
  std::vector<Json::Value> elements = testing_support::MixedElements(random, 500);
  const std::vector<Json::Value> before = elements;
  JsonCompare comparator;
  comparator.SetSortBy(kSortMember);
  Json::Value result;
  ASSERT_EQ(JsonSorter(comparator).SortAndFilterJsonByKey(result, "page", elements, 10, 20), 0);
  ASSERT_EQ(elements.size(), before.size());
  for (std::size_t position = 0; position < elements.size(); ++position) {
    EXPECT_EQ(elements[position].toStyledString(), before[position].toStyledString());
  }
}

}  // namespace
}  // namespace QUAV_MVX
