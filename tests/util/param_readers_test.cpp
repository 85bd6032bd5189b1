// The typed parameter readers and IsFail: codes for absent and mistyped values, no coercion, and
// outputs touched only on success.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "standins/host/library/response.h"
#include "util/request_utils.h"

namespace QUAV_MVX {
namespace {

// One value with the code expected from each reader: 0 when accepted, 114 for null, 401 for a
// wrong type.
struct ScalarCase {
  const char* name;
  Json::Value value;
  int stringCode;
  int intCode;
  int boolCode;
  int doubleCode;
};

std::string CaseName(const ::testing::TestParamInfo<ScalarCase>& test) {
  return test.param.name;
}

class ScalarReaders : public ::testing::TestWithParam<ScalarCase> {};

// Each reader leaves a sentinel in place unless it accepts the value.
TEST_P(ScalarReaders, AnswerTheirCodeAndWriteOnlyOnSuccess) {
  const ScalarCase& given = GetParam();
  // No accepted value in the table equals its sentinel, so a write is visible. For the flag, false
  // also exposes a reader that turns "true", 1 or 2.5 into true.
  std::string text = "unchanged";
  int integer = -7;
  bool flag = false;
  double real = -7.5;
  // The qualification is required: inside a TEST_P body, plain GetParam means GoogleTest's own
  // member, which hides the readers.
  EXPECT_EQ(QUAV_MVX::GetParam(text, given.value), given.stringCode);
  EXPECT_EQ(QUAV_MVX::GetParam(integer, given.value), given.intCode);
  EXPECT_EQ(QUAV_MVX::GetParam(flag, given.value), given.boolCode);
  EXPECT_EQ(QUAV_MVX::GetParam(real, given.value), given.doubleCode);
  // The conversion runs only for accepted values, since asString would throw on an array or
  // object.
  EXPECT_EQ(text, given.stringCode == 0 ? given.value.asString() : "unchanged");
  EXPECT_EQ(integer, given.intCode == 0 ? given.value.asInt() : -7);
  EXPECT_EQ(flag, given.boolCode == 0 ? given.value.asBool() : false);
  EXPECT_EQ(real, given.doubleCode == 0 ? given.value.asDouble() : -7.5);
}

// The codes stand in the order string, int, bool, double. The one crossing allowed is integer to
// double: 1 reads as 1.0, while 2.5 is refused as an int and "1" is not parsed as a number.
INSTANTIATE_TEST_SUITE_P(
    Values, ScalarReaders,
    ::testing::Values(ScalarCase{"null", Json::Value(), 114, 114, 114, 114},
                      ScalarCase{"text", Json::Value("true"), 0, 401, 401, 401},
                      ScalarCase{"textNumber", Json::Value("1"), 0, 401, 401, 401},
                      ScalarCase{"emptyText", Json::Value(""), 0, 401, 401, 401},
                      ScalarCase{"integer", Json::Value(1), 401, 0, 401, 0},
                      ScalarCase{"real", Json::Value(2.5), 401, 401, 401, 0},
                      ScalarCase{"boolean", Json::Value(true), 401, 401, 0, 401},
                      ScalarCase{"array", Json::Value(Json::arrayValue), 401, 401, 401, 401},
                      ScalarCase{"object", Json::Value(Json::objectValue), 401, 401, 401, 401}),
    CaseName);

// Three strings among eight elements; the repeated "a" shows that duplicates are kept.
Json::Value MixedArray() {
  Json::Value array(Json::arrayValue);
  array.append("a");
  array.append(5);
  array.append(Json::Value());
  array.append(Json::Value(Json::arrayValue));
  array.append(Json::Value(Json::objectValue));
  array.append(true);
  array.append("b");
  array.append("a");
  return array;
}

// One instantiation per sequence type, so that a test's name says which type it reads into.
template <typename Sequence>
class SequenceReaders : public ::testing::Test {};
// The tests are defined without a type here; they run only for the types instantiated below.
TYPED_TEST_SUITE_P(SequenceReaders);

// Elements of other kinds are skipped without an error, and the nested array is not searched.
TYPED_TEST_P(SequenceReaders, KeepStringElementsInOrderAndClearFirst) {
  TypeParam output{"old"};
  EXPECT_EQ(QUAV_MVX::GetParam(output, MixedArray()), 0);
  EXPECT_EQ(output, (TypeParam{"a", "b", "a"}));
}

TYPED_TEST_P(SequenceReaders, TakeALoneStringAsOneElement) {
  TypeParam output{"old", "older"};
  EXPECT_EQ(QUAV_MVX::GetParam(output, Json::Value("status")), 0);
  EXPECT_EQ(output, TypeParam{"status"});
}

// An array without strings is still a valid value: it answers 0 and clears the output, whereas
// null answers 114 and leaves it.
TYPED_TEST_P(SequenceReaders, EmptyTheOutputForAnArrayWithoutStrings) {
  Json::Value numbers(Json::arrayValue);
  numbers.append(1);
  for (const Json::Value& value : {Json::Value(Json::arrayValue), numbers}) {
    TypeParam output{"old"};
    EXPECT_EQ(QUAV_MVX::GetParam(output, value), 0);
    EXPECT_TRUE(output.empty());
  }
}

// The value's kind must be checked before the output is cleared, or "old" would be lost on a
// rejected value.
TYPED_TEST_P(SequenceReaders, LeaveTheOutputForRejectedValues) {
  const std::pair<Json::Value, int> rejected[] = {{Json::Value(), 114},
                                                  {Json::Value(3), 401},
                                                  {Json::Value(false), 401},
                                                  {Json::Value(Json::objectValue), 401}};
  for (const auto& [value, code] : rejected) {
    SCOPED_TRACE(value.toStyledString());
    TypeParam output{"old"};
    EXPECT_EQ(QUAV_MVX::GetParam(output, value), code);
    EXPECT_EQ(output, TypeParam{"old"});
  }
}

// GoogleTest requires every test of the suite to be listed here, so a new TYPED_TEST_P must be
// added too.
REGISTER_TYPED_TEST_SUITE_P(SequenceReaders, KeepStringElementsInOrderAndClearFirst,
                            TakeALoneStringAsOneElement, EmptyTheOutputForAnArrayWithoutStrings,
                            LeaveTheOutputForRejectedValues);
// Each instantiation holds one type, by its index, which is all that a CTest name can show of it.
struct TypeIndex {
  // GoogleTest passes the type's position in its list, which is 0 for both instantiations; the
  // prefixes StringList and StringVector tell them apart.
  template <typename Type>
  static std::string GetName(int index) {
    return std::to_string(index);
  }
};
INSTANTIATE_TYPED_TEST_SUITE_P(StringList, SequenceReaders, std::list<std::string>, TypeIndex);
INSTANTIATE_TYPED_TEST_SUITE_P(StringVector, SequenceReaders, std::vector<std::string>, TypeIndex);

// A zero count shows that the response was not set at all, not even to a success.
TEST(IsFail, PassesSuccessWithoutTouchingTheResponse) {
  webapi::Response response;
  EXPECT_FALSE(IsFail(response, 0));
  EXPECT_EQ(response.times_set(), 0);
}

// The -1 makes sure that the test is for nonzero, not for positive codes. Each code gets a new
// response, so a count of 1 means that this call set it exactly once.
TEST(IsFail, SetsAnyNonzeroCodeWithNullData) {
  for (int code : {114, 401, 600, -1}) {
    SCOPED_TRACE(code);
    webapi::Response response;
    EXPECT_TRUE(IsFail(response, code));
    EXPECT_EQ(response.outcome(), webapi::Response::Outcome::kError);
    EXPECT_EQ(response.error_code(), code);
    EXPECT_TRUE(response.data().isNull());
    EXPECT_EQ(response.times_set(), 1);
  }
}

}  // namespace
}  // namespace QUAV_MVX
