// The sorter's paging: the page, "total" and "offset" for each kind of offset and limit, what stays
// untouched, and who decides the order.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <numeric>
#include <string>
#include <vector>

#include "standins/host/library/request.h"
#include "util/request_utils.h"

namespace QUAV_MVX {
namespace {

// Five elements by "name"; sorted increasing they are a, B, c, d, E.
std::vector<Json::Value> Named(const std::vector<const char*>& names) {
  std::vector<Json::Value> elements;
  for (const char* name : names) {
    Json::Value element(Json::objectValue);
    element["name"] = name;
    elements.push_back(element);
  }
  return elements;
}

// The sorted page takes list positions 2, 1, 4, 0, 3. The tests share this list and compare
// against it, so one that needs other contents changes a copy.
const std::vector<Json::Value> kFive = Named({"d", "B", "a", "E", "c"});

// Iteration follows array order, so comparing these names checks the order of a page as well as
// its content. A null page gives no names, and a missing "name" reads as an empty string.
std::vector<std::string> NamesOf(const Json::Value& page) {
  std::vector<std::string> names;
  for (const Json::Value& element : page) names.push_back(element["name"].asString());
  return names;
}

// Builds a fresh object at each call, so a test can hand one to the sorter and compare the outcome
// with another to see that unrelated members survived.
Json::Value ResultWithOtherMembers() {
  Json::Value result(Json::objectValue);
  result["other"] = "kept";
  result["more"][0] = 1;
  return result;
}

// `page` lists the expected names after sorting; a limit of -1 runs to the end of the list.
struct PageCase {
  const char* name;
  int offset;
  int limit;
  std::vector<std::string> page;
};

// GoogleTest appends this to the test's name, so the case names must be unique and free of spaces
// and punctuation.
std::string CaseName(const ::testing::TestParamInfo<PageCase>& test) {
  return test.param.name;
}

class SortedPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(SortedPages, HoldTheSortedSliceAndItsCounters) {
  const PageCase& given = GetParam();
  JsonCompare comparator;
  comparator.SetSortBy("name");
  const JsonSorter sorter(comparator);
  Json::Value result = ResultWithOtherMembers();
  ASSERT_EQ(sorter.SortAndFilterJsonByKey(result, "items", kFive, given.offset, given.limit), 0);
  EXPECT_EQ(NamesOf(result["items"]), given.page);
  EXPECT_TRUE(result["items"].isArray());
  // The types are checked apart from the numbers because asUInt and asInt convert between signed
  // and unsigned. The count is written as unsigned, the offset as the caller's int.
  EXPECT_EQ(result["total"].type(), Json::uintValue);
  // "total" is the length of the page, not of the list: Middle expects 2, not 5. "offset" comes
  // back as given, even past the end: BeyondTheEnd expects a total of 0 with offset 7.
  EXPECT_EQ(result["total"].asUInt(), given.page.size());
  EXPECT_EQ(result["offset"].type(), Json::intValue);
  EXPECT_EQ(result["offset"].asInt(), given.offset);
  EXPECT_EQ(result["other"], "kept");
  EXPECT_EQ(result["more"], ResultWithOtherMembers()["more"]);
  // Members "other", "more", "items", "total" and "offset" make five, so this shows that nothing
  // else was added.
  EXPECT_EQ(result.size(), 5u);
}

// The page is [offset, offset + limit) cut to the list: LastOnly runs from 4 to 14 and is cut to
// 5. LargestLimitFromOffset needs the sum 3 + INT_MAX, which overflows an int, so BoundsOf adds in
// 64 bits. An offset at or past the end gives empty bounds. With five elements, 5 / 1024 is 0, so
// these pages do not reach the FirstKeys heap.
INSTANTIATE_TEST_SUITE_P(
    FiveNames, SortedPages,
    ::testing::Values(PageCase{"Whole", 0, -1, {"a", "B", "c", "d", "E"}},
                      PageCase{"Middle", 2, 2, {"c", "d"}}, PageCase{"LastOnly", 4, 10, {"E"}},
                      PageCase{"FirstOnly", 0, 1, {"a"}}, PageCase{"AtTheEnd", 5, -1, {}},
                      PageCase{"BeyondTheEnd", 7, -1, {}},
                      PageCase{"LargestLimit", 0, INT_MAX, {"a", "B", "c", "d", "E"}},
                      PageCase{"LargestLimitFromOffset", 3, INT_MAX, {"d", "E"}},
                      PageCase{"LargestOffset", INT_MAX, INT_MAX, {}}),
    CaseName);

TEST(SortAndFilterJsonByKey, DecreasingReversesTheOrder) {
  JsonCompare comparator;
  comparator.SetSortBy("name");
  comparator.SetSortDecreasing(true);
  Json::Value result;
  ASSERT_EQ(
      JsonSorter(comparator).SortAndFilterJsonByKey(result, "items", Named({"b", "A", "c"}), 0, -1),
      0);
  EXPECT_EQ(NamesOf(result["items"]), (std::vector<std::string>{"c", "b", "A"}));
}

// Compared as text, 10 and 100 would come before 9. The element without "size" sorts as the lowest
// value, so it moves to the end when decreasing.
TEST(SortAndFilterJsonByKey, OrdersNumbersByValueAndAbsentFirst) {
  std::vector<Json::Value> elements(4, Json::Value(Json::objectValue));
  elements[0]["size"] = 10;
  elements[1]["size"] = 9;
  elements[2]["size"] = 100;
  elements[3]["name"] = "no size";
  JsonCompare comparator;
  comparator.SetSortBy("size");
  const JsonSorter sorter(comparator);
  for (bool decreasing : {false, true}) {
    comparator.SetSortDecreasing(decreasing);
    Json::Value result;
    ASSERT_EQ(sorter.SortAndFilterJsonByKey(result, "items", elements, 0, -1), 0);
    std::vector<Json::Value> sizes;
    // Reading through a const reference yields null for the absent member and does not insert it,
    // which is what Json::Value() stands for in the expected lists.
    for (const Json::Value& element : result["items"]) sizes.push_back(element["size"]);
    const std::vector<Json::Value> increasing = {Json::Value(), 9, 10, 100};
    const std::vector<Json::Value> decreasingOrder = {100, 10, 9, Json::Value()};
    EXPECT_EQ(sizes, decreasing ? decreasingOrder : increasing);
  }
}

// Offset 1 and limit 3 take list positions 1 to 3: B, a, E. A sorted page would hold B, c, d
// instead.
TEST(SortAndFilterJsonByKey, KeepsListOrderWithAnEmptySortKey) {
  const JsonCompare comparator;
  Json::Value result;
  ASSERT_EQ(JsonSorter(comparator).SortAndFilterJsonByKey(result, "items", kFive, 1, 3), 0);
  EXPECT_EQ(NamesOf(result["items"]), (std::vector<std::string>{"B", "a", "E"}));
}

// Names differing only in case are ties, so B, b, b keep ids 1, 2, 5 in both directions.
// Decreasing negates the key comparison but not the tie-break by position; simply reversing the
// increasing page would give 4, 0, 5, 2, 1, 3.
TEST(SortAndFilterJsonByKey, KeepsTiesInListOrderBothWays) {
  JsonCompare comparator;
  comparator.SetSortBy("name");
  const JsonSorter sorter(comparator);
  std::vector<Json::Value> elements = Named({"x", "B", "b", "a", "X", "b"});
  for (std::size_t position = 0; position < elements.size(); ++position) {
    elements[position]["id"] = static_cast<int>(position);
  }
  for (bool decreasing : {false, true}) {
    comparator.SetSortDecreasing(decreasing);
    Json::Value result;
    ASSERT_EQ(sorter.SortAndFilterJsonByKey(result, "items", elements, 0, -1), 0);
    std::vector<int> ids;
    for (const Json::Value& element : result["items"]) ids.push_back(element["id"].asInt());
    EXPECT_EQ(ids, decreasing ? (std::vector<int>{0, 4, 1, 2, 5, 3})
                              : (std::vector<int>{3, 1, 2, 5, 0, 4}));
  }
}

// Limit 0 is the one case where "total" is the whole list's length, whatever the offset. Comparing
// the entire object shows that neither "items" nor "offset" is written.
TEST(SortAndFilterJsonByKey, CountsOnlyForLimitZero) {
  JsonCompare comparator;
  comparator.SetSortBy("name");
  for (int offset : {0, 10}) {
    SCOPED_TRACE(offset);
    Json::Value result = ResultWithOtherMembers();
    ASSERT_EQ(JsonSorter(comparator).SortAndFilterJsonByKey(result, "items", kFive, offset, 0), 0);
    Json::Value expected = ResultWithOtherMembers();
    // JsonCpp values of different types are unequal, so the expected count must be unsigned too.
    expected["total"] = 5u;
    EXPECT_EQ(result, expected);
    EXPECT_EQ(result["total"].type(), Json::uintValue);
  }
}

TEST(SortAndFilterJsonByKey, RejectsNegativeOffsetsAndLimitsBelowMinusOne) {
  JsonCompare comparator;
  comparator.SetSortBy("name");
  const JsonSorter sorter(comparator);
  // Each pair breaks just one of the two rules, so neither check can hide behind the other. The
  // first pair spells out its type so that the braced ones after it can take it.
  for (const auto& [offset, limit] : {std::pair{-1, -1}, {0, -2}, {INT_MIN, 5}, {3, INT_MIN}}) {
    SCOPED_TRACE(std::to_string(offset) + " " + std::to_string(limit));
    Json::Value result = ResultWithOtherMembers();
    EXPECT_EQ(sorter.SortAndFilterJsonByKey(result, "items", kFive, offset, limit), -1);
    EXPECT_EQ(result, ResultWithOtherMembers());
  }
}

// An element that is neither an object nor null breaks the sorter's precondition: the library's
// error reaches the caller before anything is written.
TEST(SortAndFilterJsonByKey, PassesTheLibrarysErrorOnAndLeavesTheResult) {
  std::vector<Json::Value> elements = kFive;
  elements.insert(elements.begin() + 2, Json::Value(7));
  JsonCompare comparator;
  comparator.SetSortBy("name");
  Json::Value result = ResultWithOtherMembers();
  EXPECT_THROW(JsonSorter(comparator).SortAndFilterJsonByKey(result, "items", elements, 0, -1),
               Json::LogicError);
  EXPECT_EQ(result, ResultWithOtherMembers());
}

// Bounds are empty here, yet the page must be an empty array and not null, and the offset 3 is
// still reported.
TEST(SortAndFilterJsonByKey, PagesAnEmptyList) {
  JsonCompare comparator;
  comparator.SetSortBy("name");
  Json::Value result;
  ASSERT_EQ(JsonSorter(comparator).SortAndFilterJsonByKey(result, "items", {}, 3, -1), 0);
  Json::Value expected(Json::objectValue);
  expected["items"] = Json::Value(Json::arrayValue);
  expected["total"] = 0u;
  expected["offset"] = 3;
  EXPECT_EQ(result, expected);
}

// The page is stored first and the counters after it, so the count 2 replaces the array under
// "total". Swapping those writes would leave the array there.
TEST(SortAndFilterJsonByKey, WritesCountersOverAPageKeyOfTheSameName) {
  JsonCompare comparator;
  comparator.SetSortBy("name");
  Json::Value result;
  ASSERT_EQ(JsonSorter(comparator).SortAndFilterJsonByKey(result, "total", kFive, 1, 2), 0);
  EXPECT_EQ(result["total"], Json::Value(2u));
  EXPECT_EQ(result["offset"], Json::Value(1));
  EXPECT_EQ(result.size(), 2u);
}

// The sorter refers to the caller's comparator and holds no copy, so the comparator must outlive
// it. The second call also shows that a page replaces the earlier one instead of growing it.
TEST(SortAndFilterJsonByKey, ReadsTheComparatorsSettingsAtEachUse) {
  JsonCompare comparator;
  const JsonSorter sorter(comparator);
  comparator.SetSortBy("name");
  Json::Value result;
  ASSERT_EQ(sorter.SortAndFilterJsonByKey(result, "items", kFive, 0, 1), 0);
  EXPECT_EQ(NamesOf(result["items"]), std::vector<std::string>{"a"});
  comparator.SetSortDecreasing(true);
  ASSERT_EQ(sorter.SortAndFilterJsonByKey(result, "items", kFive, 0, 1), 0);
  EXPECT_EQ(NamesOf(result["items"]), std::vector<std::string>{"E"});
}

// Orders by the length of "name", longest first, whatever the sort key names.
class ByNameLength : public JsonCompare {
 public:
  bool Compare(const Json::Value& a, const Json::Value& b) const override {
    return a["name"].asString().size() > b["name"].asString().size();
  }
};

// No element has a member "anything", so ordering by member would see only ties and keep list
// order. The sort key still has to be nonempty, or Compare is not consulted.
TEST(SortAndFilterJsonByKey, LetsADerivedCompareDecideTheOrder) {
  ByNameLength comparator;
  comparator.SetSortBy("anything");
  const JsonSorter sorter(comparator);
  Json::Value result;
  ASSERT_EQ(
      sorter.SortAndFilterJsonByKey(result, "items", Named({"bb", "a", "dddd", "ccc"}), 0, -1), 0);
  EXPECT_EQ(NamesOf(result["items"]), (std::vector<std::string>{"dddd", "ccc", "bb", "a"}));
  EXPECT_TRUE(sorter(Named({"bb"})[0], Named({"a"})[0]));

  // Asking Compare would give dddd, bb, a; the empty key bypasses it.
  comparator.SetSortBy("");
  ASSERT_EQ(sorter.SortAndFilterJsonByKey(result, "items", Named({"bb", "a", "dddd"}), 0, -1), 0);
  EXPECT_EQ(NamesOf(result["items"]), (std::vector<std::string>{"bb", "a", "dddd"}));
}

// Answers that form no order at all still give a page of distinct list elements.
class Inconsistent : public JsonCompare {
 public:
  // Ignores its arguments, so both a before b and b before a can be true. The counter moves only
  // when the previous answer was true, because || stops early; the answers begin true, false,
  // true, false, true, true, false.
  bool Compare(const Json::Value&, const Json::Value&) const override {
    answer = !answer || (++calls % 3 == 0);
    return answer;
  }

 private:
  // Compare is const, so the state it changes between calls must be mutable.
  mutable bool answer = false;
  mutable unsigned calls = 0;
};

// Such answers would be undefined behavior in std::sort. The 300 elements exceed the 16-position
// insertion runs, so the merge passes are exercised as well.
TEST(SortAndFilterJsonByKey, StaysInsideTheListWithAnInconsistentCompare) {
  std::vector<Json::Value> elements;
  for (int id = 0; id < 300; ++id) {
    Json::Value element(Json::objectValue);
    element["id"] = id;
    elements.push_back(element);
  }
  Inconsistent comparator;
  comparator.SetSortBy("id");
  Json::Value result;
  ASSERT_EQ(JsonSorter(comparator).SortAndFilterJsonByKey(result, "items", elements, 0, -1), 0);
  std::vector<int> ids;
  for (const Json::Value& element : result["items"]) ids.push_back(element["id"].asInt());
  // The page's order means nothing here. Once sorted, ids equal to 0 through 299 prove that no
  // element was lost or repeated.
  std::sort(ids.begin(), ids.end());
  std::vector<int> all(300);
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(ids, all);
}

// The old string is replaced by an array before elements are appended. Unlike
// SortAndFilterJsonByKey, limit 0 here yields an empty page and no count.
TEST(FilterJson, PagesInListOrder) {
  const JsonCompare comparator;
  const JsonSorter sorter(comparator);
  Json::Value page("earlier");
  ASSERT_EQ(sorter.FilterJson(page, kFive, 1, 2), 0);
  EXPECT_EQ(NamesOf(page), (std::vector<std::string>{"B", "a"}));
  ASSERT_EQ(sorter.FilterJson(page, kFive, 0, 0), 0);
  EXPECT_EQ(page, Json::Value(Json::arrayValue));
}

// Paging is checked before the page is reset, so a rejected call keeps the old value. Offset 9 is
// valid although the list has five elements, and so clears the page.
TEST(FilterJson, KeepsThePageWhenRejectedAndEmptiesItBeyondTheEnd) {
  const JsonCompare comparator;
  const JsonSorter sorter(comparator);
  Json::Value page("earlier");
  EXPECT_EQ(sorter.FilterJson(page, kFive, -1, 2), -1);
  EXPECT_EQ(page, Json::Value("earlier"));
  EXPECT_EQ(sorter.FilterJson(page, kFive, 0, -2), -1);
  EXPECT_EQ(page, Json::Value("earlier"));
  EXPECT_EQ(sorter.FilterJson(page, kFive, 9, 2), 0);
  EXPECT_EQ(page, Json::Value(Json::arrayValue));
}

// The arguments are taken by non-const reference, so each one the test can compare is checked
// afterwards; the list is a copy because kFive is const.
TEST(SortAndMaskJson, ChangesNothingAndSucceeds) {
  Json::Value result = ResultWithOtherMembers();
  std::vector<Json::Value> elements = kFive;
  JsonCompare comparator;
  comparator.SetSortBy("name");
  webapi::Request request;
  EXPECT_EQ(SortAndMaskJson(result, "items", elements, request, comparator), 0);
  EXPECT_EQ(result, ResultWithOtherMembers());
  EXPECT_EQ(elements, kFive);
  EXPECT_EQ(comparator.GetSortBy(), "name");
  EXPECT_FALSE(comparator.GetSortDecreasing());
}

}  // namespace
}  // namespace QUAV_MVX
