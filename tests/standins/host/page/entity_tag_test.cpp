// A page file's entity tag follows its bytes, and an If-None-Match list names it only when it
// really holds it.
#include "standins/host/page/entity_tag.h"

#include <gtest/gtest.h>

#include <string>

namespace webapi {
namespace {

// Checks that a tag is quoted and changes with the content, then that a field value names a given
// tag under the list rules. The tag tests compare contents that differ slightly, including after a
// NUL byte, and feed a produced tag back to IfNoneMatchNames. The list cases look for one fixed
// tag in well-formed and malformed values.
TEST(StrongEntityTagTest, FollowsTheBytesAndIsAQuotedStrongTag) {
  const std::string tag = StrongEntityTag("body{}");
  EXPECT_EQ(tag, StrongEntityTag(std::string("body{}")));
  EXPECT_NE(tag, StrongEntityTag("body{ }"));
  EXPECT_NE(tag, StrongEntityTag(""));
  EXPECT_NE(StrongEntityTag(std::string("a\0b", 3)), StrongEntityTag(std::string("a\0c", 3)));
  ASSERT_GE(tag.size(), 3U);
  EXPECT_EQ(tag.front(), '"');
  EXPECT_EQ(tag.back(), '"');
  EXPECT_EQ(tag.find('"', 1), tag.size() - 1);
  EXPECT_TRUE(IfNoneMatchNames(tag, tag));
}

// A weak W/ prefix still matches, but just in upper case and with no space after it. Empty list
// elements are skipped and a star counts when it stands alone. One malformed element spoils the
// list even beside a match: the value "abc" "x", lacking a comma, names nothing.
TEST(IfNoneMatchNamesTest, NamesTheTagOnlyInAWellFormedList) {
  struct Case {
    const char* field_value;
    bool names;
  };
  for (const Case& c : {
           Case{"\"abc\"", true},
           Case{"W/\"abc\"", true},
           Case{"*", true},
           Case{"  *\t", true},
           Case{"\"x\", \"abc\"", true},
           Case{"\"x\",W/\"abc\" ,\"y\"", true},
           Case{", ,\"abc\",", true},
           Case{"\"ab\xc3\xa9\", \"abc\"", true},
           Case{"\"abcd\"", false},
           Case{"\"ABC\"", false},
           Case{"abc", false},
           Case{"\"abc", false},
           Case{"w/\"abc\"", false},
           Case{"W/ \"abc\"", false},
           Case{"\"abc\" \"x\"", false},
           Case{"\"abc\"x", false},
           Case{"\"a c\", \"abc\"", false},
           Case{"*, \"abc\"", false},
           Case{"**", false},
           Case{"", false},
           Case{" , ", false},
       }) {
    SCOPED_TRACE(c.field_value);
    EXPECT_EQ(IfNoneMatchNames(c.field_value, "\"abc\""), c.names);
  }
}

}  // namespace
}  // namespace webapi
