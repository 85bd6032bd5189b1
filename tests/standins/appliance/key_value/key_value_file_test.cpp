// The key=value text format: which texts parse and what they hold, duplicate keys wherever they
// stand (the check sorts keys by a keyed hash, so a large file puts them far apart), and edits
// rendered back.
#include "standins/appliance/key_value/key_value_file.h"

#include <errno.h>

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using quav_sim::KeyValueFile;

// Many distinct entries "<n>=X", one per line, from 1 to count.
std::string NumberedEntries(int count) {
  std::string text;
  for (int key = 1; key <= count; ++key) text += std::to_string(key) + "=X\n";
  return text;
}

struct ParseCase {
  std::string name;
  std::string text;
  bool parses;
};

// Names the case in gtest's messages, where the struct would otherwise appear as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* out) {
  *out << c.name;
}

class KeyValueParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(KeyValueParseTest, AcceptsWhatTheFormatAllows) {
  KeyValueFile file;
  // Cleared first, so that an EBADMSG found below must come from this Parse and not from an
  // earlier call.
  errno = 0;
  EXPECT_EQ(file.Parse(GetParam().text), GetParam().parses);
  if (!GetParam().parses) {
    EXPECT_EQ(errno, EBADMSG);
    // Entries before the bad line are dropped too: "a=1\nbroken\n" must not leave a=1 behind.
    EXPECT_EQ(file.Render(), "");  // left empty
  }
}

// A key may have 255 bytes but not 256. The entry "c=x=y" shows that a value may contain "=", and
// "#c=1" is a comment, so it does not count as a second c. NulByte passes its length, 5, because a
// plain C string would end after "a=1", which parses. A repeat counts by key alone: "5000=X" is
// refused although its value is the same as the first.
INSTANTIATE_TEST_SUITE_P(
    Texts, KeyValueParseTest,
    ::testing::Values(
        ParseCase{"Empty", "", true},
        ParseCase{"CommentsBlankLinesAndEntries", "# head\n\na=1\nb=\n#c=1\nc=x=y\n", true},
        ParseCase{"NoFinalNewline", "a=1\nb=2", true},
        ParseCase{"LongestKey", std::string(255, 'k') + "=1\n", true},
        ParseCase{"KeysThatDifferInLengthOnly", "ab=1\nabc=1\nabca=1\nabcab=1\na=1\n", true},
        ParseCase{"ManyDistinctKeys", NumberedEntries(20000), true},
        ParseCase{"LineWithoutEquals", "a=1\nbroken\n", false},
        ParseCase{"EmptyKey", "=1\n", false},
        ParseCase{"KeyTooLong", std::string(256, 'k') + "=1\n", false},
        ParseCase{"KeyWithSlash", "a/b=1\n", false},
        ParseCase{"KeyWithCarriageReturn", "a\r=1\n", false},
        ParseCase{"NulByte", std::string("a=1\0\n", 5), false},
        ParseCase{"AdjacentDuplicates", "a=1\na=2\n", false},
        ParseCase{"DuplicateOfTheFirstAtTheEnd", NumberedEntries(20000) + "1=Y\n", false},
        ParseCase{"DuplicateOfTheLastAtTheStart", "20000=Y\n" + NumberedEntries(20000), false},
        ParseCase{"DuplicateInTheMiddle", NumberedEntries(10000) + "5000=X\n" + "x=1\n", false},
        ParseCase{"DuplicateLongKeys",
                  std::string(200, 'k') + "a=1\n" + std::string(200, 'k') + "b=1\n" +
                      std::string(200, 'k') + "a=2\n",
                  false}),
    [](const ::testing::TestParamInfo<ParseCase>& case_info) { return case_info.param.name; });

TEST(KeyValueFileTest, FindsEditsAndRendersEntriesInTheirOrder) {
  KeyValueFile file;
  // The last line has no newline and an empty value, so the rendering below must add the one and
  // keep the other.
  ASSERT_TRUE(file.Parse("# head\na=1\n\nb=x=y\nc="));
  EXPECT_EQ(file.Find("b"), std::optional<std::string_view>("x=y"));
  EXPECT_EQ(file.Find("c"), std::optional<std::string_view>(""));
  EXPECT_EQ(file.Find("d"), std::nullopt);
  // Setting a key that exists changes its line in place; the new key d goes to the end.
  ASSERT_TRUE(file.Set("a", "2"));
  ASSERT_TRUE(file.Set("d", "4"));
  EXPECT_TRUE(file.Remove("b"));
  EXPECT_FALSE(file.Remove("b"));
  // A line break in a value would start another line when rendered, so Set refuses it, and no
  // trace of e appears below.
  EXPECT_FALSE(file.Set("e", "line\nbreak"));
  // The comment and the blank line survive the edits, while the line of the removed b disappears
  // whole.
  EXPECT_EQ(file.Render(), "# head\na=2\n\nc=\nd=4\n");
}

}  // namespace
