// The attribute writer: which names "additional" records, and where Write and WriteAddition put
// their members.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/request_utils.h"

namespace QUAV_MVX {
namespace {

// Starts from an array value, so that an empty list gives an empty array and not null. The list
// comes by value, which lets its elements be moved out.
Json::Value Array(std::vector<Json::Value> elements) {
  Json::Value array(Json::arrayValue);
  for (Json::Value& element : elements) array.append(std::move(element));
  return array;
}

TEST(AttrWriterInit, RecordsNoNameFromAnythingButAnArrayOfStrings) {
  // The last two values are arrays, so the right type alone is not enough: neither holds a string.
  const Json::Value values[] = {Json::Value(),
                                Json::Value("status"),
                                Json::Value(5),
                                Json::Value(true),
                                Json::Value(Json::objectValue),
                                Array({}),
                                Array({1, Json::Value(), false})};
  for (const Json::Value& value : values) {
    SCOPED_TRACE(value.toStyledString());
    const AttrWriter writer(value);
    EXPECT_FALSE(writer.HasAddition("status"));
    // The library turns null into an empty string when asked for text, so a null element recorded
    // through such a conversion would show up here as the name "".
    EXPECT_FALSE(writer.HasAddition(""));
  }
}

TEST(AttrWriterInit, KeepsTopLevelStringsOnceEach) {
  const AttrWriter writer(Array(
      {"status", 5, Json::Value(), Array({"enable"}), Json::Value(Json::objectValue), "status"}));
  EXPECT_TRUE(writer.HasAddition("status"));
  // "enable" sits one array deeper, and init does not look inside nested arrays.
  EXPECT_FALSE(writer.HasAddition("enable"));
}

TEST(AttrWriterInit, ReplacesEarlierNames) {
  AttrWriter writer(Array({"status"}));
  // Null requests nothing, yet it still clears the name that the constructor recorded.
  writer.init(Json::Value());
  EXPECT_FALSE(writer.HasAddition("status"));
  writer.init(Array({"enable"}));
  EXPECT_TRUE(writer.HasAddition("enable"));
  EXPECT_FALSE(writer.HasAddition("status"));
}

TEST(AttrWriterHasAddition, MatchesOnlyTheExactBytes) {
  const AttrWriter writer(Array({"status"}));
  EXPECT_TRUE(writer.HasAddition("status"));
  for (const char* other : {"Status", "statu", "s", "", "status ", "STATUS"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(writer.HasAddition(other));
  }
  // An empty name matches once it has been requested, so its refusal above comes from exact
  // matching and not from a special case for "".
  EXPECT_TRUE(AttrWriter(Array({""})).HasAddition(""));
}

TEST(AttrWriterWrite, SetsTopLevelMembersWhateverWasRequested) {
  // The second round requests the very name that is written: Write must still set it at the top
  // level and create no "additional".
  for (const Json::Value& additional : {Json::Value(), Array({"enable"})}) {
    const AttrWriter writer(additional);
    Json::Value target(Json::objectValue);
    writer.Write(target, "enable", true);
    Json::Value expected(Json::objectValue);
    expected["enable"] = true;
    EXPECT_EQ(target, expected);
    writer.Write(target, "enable", false);
    expected["enable"] = false;
    EXPECT_EQ(target, expected);
  }
}

TEST(AttrWriterWriteAddition, WritesRequestedNamesUnderAdditionalOnly) {
  const AttrWriter writer(Array({"status", "size"}));
  Json::Value target(Json::objectValue);
  target["enable"] = true;
  writer.WriteAddition(target, "status", "idle");
  writer.WriteAddition(target, "size", 3);
  // "enable" was not requested, so this call is dropped: the top-level member stays true and
  // "additional" gets no "enable".
  writer.WriteAddition(target, "enable", false);
  Json::Value expected(Json::objectValue);
  expected["enable"] = true;
  expected["additional"]["status"] = "idle";
  expected["additional"]["size"] = 3;
  EXPECT_EQ(target, expected);
}

TEST(AttrWriterWriteAddition, LeavesTheTargetForUnrequestedNames) {
  const AttrWriter writer;
  Json::Value target(Json::objectValue);
  target["enable"] = true;
  const Json::Value before = target;
  writer.WriteAddition(target, "status", "idle");
  EXPECT_EQ(target, before);
  // isMember looks without creating, whereas indexing a non-const value would add a null member.
  EXPECT_FALSE(target.isMember("additional"));
}

}  // namespace
}  // namespace QUAV_MVX
