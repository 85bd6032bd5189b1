// Parameter values are JSON text, with anything else taken as a string; forms decode in order.
#include "standins/host/modules/parameter_decoding.h"

#include <gtest/gtest.h>

namespace webapi {
namespace {

// Checks the two steps that turn request text into parameters. DecodeForm splits a form into names
// and raw text values, and DecodeParameterValue then reads one such text as JSON or keeps it as a
// string. The table pairs texts with the values expected, and separate tests cover deep nesting
// and the splitting of forms.
struct ValueCase {
  const char* text;
  Json::Value expected;
  const char* name;
};

class DecodeParameterValueTest : public ::testing::TestWithParam<ValueCase> {};

Json::Value StatusList() {
  Json::Value list(Json::arrayValue);
  list.append("status");
  return list;
}

TEST_P(DecodeParameterValueTest, GivesTheJsonValueOrTheTextAsString) {
  // Equality of Json::Value includes the type, so a boolean true and the string "true" count as
  // different.
  EXPECT_EQ(DecodeParameterValue(GetParam().text), GetParam().expected);
}

// The first six texts are each one complete JSON value. An object that names a member twice is
// kept as text, so neither of its two values is silently dropped.
INSTANTIATE_TEST_SUITE_P(
    Texts, DecodeParameterValueTest,
    ::testing::Values(ValueCase{"true", Json::Value(true), "True"},
                      ValueCase{"false", Json::Value(false), "False"},
                      ValueCase{"null", Json::Value(), "Null"},
                      ValueCase{"1", Json::Value(1), "One"},
                      ValueCase{"\"true\"", Json::Value("true"), "QuotedTrue"},
                      ValueCase{"[\"status\"]", StatusList(), "ListOfStatus"},
                      // Not valid JSON, or more than one value: the text itself.
                      ValueCase{"tru", Json::Value("tru"), "BrokenLiteral"},
                      ValueCase{"", Json::Value(""), "Empty"},
                      ValueCase{"true x", Json::Value("true x"), "LiteralThenWord"},
                      ValueCase{"[1,]", Json::Value("[1,]"), "TrailingComma"},
                      ValueCase{"'a'", Json::Value("'a'"), "SingleQuotes"},
                      ValueCase{"{\"a\":1,\"a\":2}", Json::Value("{\"a\":1,\"a\":2}"),
                                "DuplicateMember"},
                      ValueCase{"status", Json::Value("status"), "BareWord"}),
    [](const ::testing::TestParamInfo<ValueCase>& text_case) {
      return std::string(text_case.param.name);
    });

TEST(DecodeParameterValueDepthTest, TooDeepNestingIsTakenAsString) {
  // The 200 brackets are balanced and would be valid JSON, so depth alone is the reason the text
  // stays a string.
  std::string deep(200, '[');
  deep += std::string(200, ']');
  EXPECT_EQ(DecodeParameterValue(deep), Json::Value(deep));
}

TEST(DecodeFormTest, DecodesNamesAndValuesInOrder) {
  // The empty piece between the two & signs gives no parameter, which leaves four. A name without
  // "=" gets an empty value, "+" becomes a space, and "%zz", having no hex digits, stays as
  // written.
  std::vector<RawParameter> parameters =
      DecodeForm("api=QUAV.MVX.Server&additional=%5B%22status%22%5D&&flag&note=a+b%zz");
  ASSERT_EQ(parameters.size(), 4u);
  EXPECT_EQ(parameters[0], RawParameter("api", "QUAV.MVX.Server"));
  // The value is still text here; reading it as a list is left to DecodeParameterValue.
  EXPECT_EQ(parameters[1], RawParameter("additional", "[\"status\"]"));
  EXPECT_EQ(parameters[2], RawParameter("flag", ""));
  EXPECT_EQ(parameters[3], RawParameter("note", "a b%zz"));
}

TEST(DecodeFormTest, EmptyBodyHasNoParameters) {
  EXPECT_TRUE(DecodeForm("").empty());
}

}  // namespace
}  // namespace webapi
