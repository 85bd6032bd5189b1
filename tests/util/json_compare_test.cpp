// The comparator: its settings, the order of one member across kinds and directions, and that the
// order is a strict weak ordering over mixed members.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "mixed_elements.h"
#include "util/request_utils.h"

namespace QUAV_MVX {
namespace {

using testing_support::kSortMember;

// nullopt leaves the member out, while a null Json::Value stores it as null, so cases can tell the
// two apart. "id" is the same in each element and gives no hint about the order.
Json::Value Element(const std::optional<Json::Value>& member) {
  Json::Value element(Json::objectValue);
  element["id"] = 1;
  if (member) element[kSortMember] = *member;
  return element;
}

// Passes both ends of the text, so bytes after a NUL are stored. The constructor from a plain C
// string would stop at the first NUL.
Json::Value Text(const char* bytes, std::size_t length) {
  return Json::Value(bytes, bytes + length);
}

// An empty list gives an empty array, which is a different kind from null in the order tested
// below.
Json::Value Array(std::vector<Json::Value> elements) {
  Json::Value array(Json::arrayValue);
  for (Json::Value& element : elements) array.append(std::move(element));
  return array;
}

// An object with one member, enough to tell whether names or values are compared first.
Json::Value Object(const char* name, const Json::Value& value) {
  Json::Value object(Json::objectValue);
  object[name] = value;
  return object;
}

TEST(JsonCompareSettings, StartEmptyAndIncreasingAndKeepWhatIsSet) {
  JsonCompare comparator;
  EXPECT_EQ(comparator.GetSortBy(), "");
  EXPECT_FALSE(comparator.GetSortDecreasing());
  comparator.SetSortBy("name");
  comparator.SetSortDecreasing(true);
  EXPECT_EQ(comparator.GetSortBy(), "name");
  EXPECT_TRUE(comparator.GetSortDecreasing());
}

// States the relation of a pair once; the test derives from it the answers for both argument
// orders and both directions.
enum class Expected { kFirstBefore, kSecondBefore, kEquivalent };

// One pair of sort members. Only the increasing result is written down, since the decreasing one
// follows from it.
struct OrderCase {
  const char* name;
  std::optional<Json::Value> first;  // nullopt: the member is absent
  std::optional<Json::Value> second;
  Expected increasing;
};

// GoogleTest builds the test's name from this, so a case name must be unique in its suite and hold
// only letters and digits.
std::string CaseName(const ::testing::TestParamInfo<OrderCase>& test) {
  return test.param.name;
}

class JsonCompareOrder : public ::testing::TestWithParam<OrderCase> {};

// The decreasing order is the increasing one reversed, and equivalent members go before each other
// in neither direction.
TEST_P(JsonCompareOrder, OrdersBothDirections) {
  const OrderCase& given = GetParam();
  const Json::Value first = Element(given.first);
  const Json::Value second = Element(given.second);
  JsonCompare comparator;
  comparator.SetSortBy(kSortMember);
  for (bool decreasing : {false, true}) {
    SCOPED_TRACE(decreasing ? "decreasing" : "increasing");
    comparator.SetSortDecreasing(decreasing);
    // For kFirstBefore the increasing pass expects true here and false for secondBefore, and the
    // decreasing pass swaps them. kEquivalent equals neither enumerator, so both are false in both
    // passes.
    const bool firstBefore =
        given.increasing == (decreasing ? Expected::kSecondBefore : Expected::kFirstBefore);
    const bool secondBefore =
        given.increasing == (decreasing ? Expected::kFirstBefore : Expected::kSecondBefore);
    EXPECT_EQ(comparator.Compare(first, second), firstBefore);
    EXPECT_EQ(comparator.Compare(second, first), secondBefore);
    // Given the same member, CompareByKey must agree with Compare.
    EXPECT_EQ(comparator.CompareByKey(first, second, kSortMember), firstBefore);
    // An element must not go before itself, in the decreasing pass either: a reversal made by
    // negating the answer would turn this false into true.
    EXPECT_FALSE(comparator.Compare(first, first));
    EXPECT_FALSE(comparator.Compare(second, second));
  }
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr auto kFirst = Expected::kFirstBefore;
constexpr auto kSecond = Expected::kSecondBefore;
constexpr auto kSame = Expected::kEquivalent;

// Case is folded to lower case, not upper: '_' is 95, below 'z' (122) but above 'Z' (90), so "_x"
// goes before "Zed" only with lower case. Bytes compare as unsigned: 0xc3 is 195 and goes after
// 'z', where a signed char would make it -61 and put it first. Text ends at the first NUL, even
// when the stored string goes on.
INSTANTIATE_TEST_SUITE_P(
    Strings, JsonCompareOrder,
    ::testing::Values(
        OrderCase{"CapitalBeforeLaterSmall", Json::Value("A"), Json::Value("b"), kFirst},
        OrderCase{"SmallBeforeLaterCapital", Json::Value("b"), Json::Value("C"), kFirst},
        OrderCase{"UnderscoreBeforeCapitalZ", Json::Value("_x"), Json::Value("Zed"), kFirst},
        OrderCase{"CaseOnlyDifferenceIsEqual", Json::Value("Name"), Json::Value("nAME"), kSame},
        OrderCase{"ShorterPrefixFirst", Json::Value("abcdefgh"), Json::Value("abcdefghi"), kFirst},
        OrderCase{"FoldedBeyondEightBytes", Json::Value("abcdefghX"), Json::Value("ABCDEFGHy"),
                  kFirst},
        OrderCase{"EndsAtTheFirstNul", Json::Value("ab"), Text("ab\0z", 4), kSame},
        OrderCase{"BytesAfterNulIgnored", Text("abcdefghij\0a", 12), Text("ABCDEFGHIJ\0b", 12),
                  kSame},
        OrderCase{"BytesAreUnsigned", Json::Value("\xc3\xa9"), Json::Value("z"), kSecond},
        OrderCase{"EmptyFirst", Json::Value(""), Json::Value("a"), kFirst}),
    CaseName);

// These pairs break if both sides are converted to one type. 9007199254740993 is 2^53 + 1 and
// rounds to 2^53 as a double, which would make it equal to its partner; the largest signed value
// likewise rounds up to 2^63. As an unsigned number, -1 would equal the largest one. NaN has a
// fixed place after infinity: with a plain "<" it would be equivalent to both 1 and 2 although 1
// goes before 2, and equivalence would no longer be transitive.
INSTANTIATE_TEST_SUITE_P(
    Numbers, JsonCompareOrder,
    ::testing::Values(
        OrderCase{"NineBeforeTen", Json::Value(9), Json::Value(10), kFirst},
        OrderCase{"TenBeforeHundred", Json::Value(10), Json::Value(100), kFirst},
        OrderCase{"RealBeforeLargerInteger", Json::Value(1.5), Json::Value(2), kFirst},
        OrderCase{"IntegerBeforeLargerReal", Json::Value(-2), Json::Value(-1.5), kFirst},
        OrderCase{"IntegralRealEqualsInteger", Json::Value(3.0), Json::Value(3), kSame},
        OrderCase{"UnsignedEqualsSigned", Json::Value(7u), Json::Value(7), kSame},
        OrderCase{"NegativeBeforeHugeUnsigned", Json::Value(-1),
                  Json::Value(Json::UInt64{std::numeric_limits<std::uint64_t>::max()}), kFirst},
        OrderCase{"RealBelowHugeUnsigned", Json::Value(1.8e19),
                  Json::Value(Json::UInt64{std::numeric_limits<std::uint64_t>::max()}), kFirst},
        OrderCase{"LargestSignedBeforeTwoToThe63",
                  Json::Value(Json::Int64{std::numeric_limits<std::int64_t>::max()}),
                  Json::Value(9223372036854775808.0), kFirst},
        OrderCase{"TwoToThe63EqualsUnsigned", Json::Value(9223372036854775808.0),
                  Json::Value(Json::UInt64{9223372036854775808ULL}), kSame},
        OrderCase{"ExactBeyondDoublePrecision", Json::Value(9007199254740992.0),
                  Json::Value(Json::Int64{9007199254740993LL}), kFirst},
        OrderCase{"MinusInfinityFirst", Json::Value(-kInfinity),
                  Json::Value(Json::Int64{std::numeric_limits<std::int64_t>::min()}), kFirst},
        OrderCase{"InfinityAfterUnsigned", Json::Value(kInfinity),
                  Json::Value(Json::UInt64{std::numeric_limits<std::uint64_t>::max()}), kSecond},
        OrderCase{"NaNAfterNumbers", Json::Value(kNaN), Json::Value(kInfinity), kSecond},
        OrderCase{"NaNEqualsNaN", Json::Value(kNaN), Json::Value(-kNaN), kSame},
        OrderCase{"NaNBeforeStrings", Json::Value(kNaN), Json::Value(""), kFirst}),
    CaseName);

// Increasing order of kinds: absent or null, number, string, boolean, array, object. The kind
// decides before the value, so 5 goes before "10" and "zzz" before false. Arrays compare by length
// first, hence [9] before [1, 2], and then by elements, where NaN again goes after numbers.
// Objects compare by member name before value, hence {"a": 9} before {"b": 0}.
INSTANTIATE_TEST_SUITE_P(
    Kinds, JsonCompareOrder,
    ::testing::Values(
        OrderCase{"AbsentBeforeNumber", std::nullopt, Json::Value(0), kFirst},
        OrderCase{"NullBeforeNumber", Json::Value(), Json::Value(-5), kFirst},
        OrderCase{"AbsentBeforeString", std::nullopt, Json::Value("a"), kFirst},
        OrderCase{"NullBeforeEmptyString", Json::Value(), Json::Value(""), kFirst},
        OrderCase{"AbsentEqualsNull", std::nullopt, Json::Value(), kSame},
        OrderCase{"NumberBeforeString", Json::Value(5), Json::Value("10"), kFirst},
        OrderCase{"StringBeforeNumberNever", Json::Value("10"), Json::Value(5), kSecond},
        OrderCase{"StringBeforeBoolean", Json::Value("zzz"), Json::Value(false), kFirst},
        OrderCase{"FalseBeforeTrue", Json::Value(false), Json::Value(true), kFirst},
        OrderCase{"BooleanBeforeArray", Json::Value(true), Array({}), kFirst},
        OrderCase{"ArrayBeforeObject", Array({1, 2}), Json::Value(Json::objectValue), kFirst},
        OrderCase{"ShorterArrayFirst", Array({9}), Array({1, 2}), kFirst},
        OrderCase{"ArraysByElements", Array({1, 2}), Array({1, 3}), kFirst},
        OrderCase{"NaNInsideArrayLast", Array({kNaN}), Array({1.0}), kSecond},
        OrderCase{"ObjectsByMemberName", Object("a", 9), Object("b", 0), kFirst},
        OrderCase{"ObjectsByMemberValue", Object("a", "x"), Object("a", "y"), kFirst}),
    CaseName);

TEST(JsonCompareElements, ReadsEveryMemberOfANullElementAsAbsent) {
  JsonCompare comparator;
  comparator.SetSortBy(kSortMember);
  // Looking up a member of a const null value gives null and raises no error, so a null element
  // can stand in the list beside objects.
  const Json::Value nullElement;
  EXPECT_TRUE(comparator.Compare(nullElement, Element(Json::Value(1))));
  EXPECT_FALSE(comparator.Compare(Element(Json::Value(1)), nullElement));
  // False in both argument orders means equivalent: a null element ties with an object that lacks
  // the member.
  EXPECT_FALSE(comparator.Compare(nullElement, Element(std::nullopt)));
  EXPECT_FALSE(comparator.Compare(Element(std::nullopt), nullElement));
}

TEST(JsonCompareElements, CompareByKeyUsesTheGivenMemberAndOwnDirection) {
  JsonCompare comparator;
  // No element here has this member, so a result that depends on it differs visibly from one that
  // reads kSortMember.
  comparator.SetSortBy("other");
  comparator.SetSortDecreasing(true);
  // 2 goes before 1 because the comparator is set to decreasing: the call replaces the sort key
  // but not the direction.
  EXPECT_TRUE(
      comparator.CompareByKey(Element(Json::Value(2)), Element(Json::Value(1)), kSortMember));
  // Both elements lack "other", so they are equivalent and neither goes first.
  EXPECT_FALSE(comparator.Compare(Element(Json::Value(2)), Element(Json::Value(1))));
}

// Over generated mixed members, in both directions: irreflexive, asymmetric, transitive, and
// incomparability is transitive, which is what std::sort needs to stay inside the list.
TEST(JsonCompareProperty, IsAStrictWeakOrderingOverMixedMembers) {
  // A fixed seed gives the same elements in each run, so a failure can be repeated.
  std::mt19937 random(20240611);
  const std::vector<Json::Value> elements = testing_support::MixedElements(random, 150);
  JsonCompare comparator;
  comparator.SetSortBy(kSortMember);
  for (bool decreasing : {false, true}) {
    comparator.SetSortDecreasing(decreasing);
    const std::size_t count = elements.size();
    // A table of all answers, row a and column b at a * count + b. For 150 elements that is 22,500
    // comparisons per direction, while the loops below look at 3,375,000 triples and read the
    // table instead of comparing again.
    std::vector<unsigned char> before(count * count);
    for (std::size_t a = 0; a < count; ++a) {
      for (std::size_t b = 0; b < count; ++b) {
        before[a * count + b] = comparator.Compare(elements[a], elements[b]);
      }
    }
    const auto less = [&](std::size_t a, std::size_t b) { return before[a * count + b] != 0; };
    // Equivalent means that neither goes before the other; it does not mean equal values, as
    // "Name" and "nAME" show.
    const auto same = [&](std::size_t a, std::size_t b) { return !less(a, b) && !less(b, a); };
    for (std::size_t a = 0; a < count; ++a) {
      ASSERT_FALSE(less(a, a)) << elements[a].toStyledString();
      for (std::size_t b = 0; b < count; ++b) {
        ASSERT_FALSE(less(a, b) && less(b, a))
            << elements[a].toStyledString() << elements[b].toStyledString();
        for (std::size_t c = 0; c < count; ++c) {
          // An implication written as "not the premise, or the conclusion": it can fail only when
          // a goes before b and b before c, but a not before c.
          ASSERT_TRUE(!(less(a, b) && less(b, c)) || less(a, c))
              << elements[a].toStyledString() << elements[b].toStyledString()
              << elements[c].toStyledString();
          // The same form for equivalence. This is the rule that a misplaced NaN or a lossy number
          // conversion breaks first, even while the order itself stays transitive.
          ASSERT_TRUE(!(same(a, b) && same(b, c)) || same(a, c))
              << elements[a].toStyledString() << elements[b].toStyledString()
              << elements[c].toStyledString();
        }
      }
    }
  }
}

}  // namespace
}  // namespace QUAV_MVX
