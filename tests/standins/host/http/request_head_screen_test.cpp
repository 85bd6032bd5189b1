// The head screen refuses what the parser would let through, wherever the bytes are split.
#include "standins/host/http/request_head_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace webapi {
namespace {

// Feeds request heads to RequestHeadScreen and compares its verdict with the expected one. Each
// case runs through two screens, one given the whole head at once and one given ever longer
// prefixes, so a verdict that depends on where the bytes were split shows up. Small limits keep
// the boundary cases short. A last test uses one screen for two requests, with Reset between them.
struct ScreenCase {
  const char* name;
  std::string head;
  HeadVerdict verdict;
};

void PrintTo(const ScreenCase& c, std::ostream* out) {
  *out << c.name;
}

constexpr size_t kLineLimit = 64;
constexpr size_t kHeadLimit = 256;

class RequestHeadScreenTest : public ::testing::TestWithParam<ScreenCase> {};

// Feeds the head whole, and byte by byte as a slow client sends it: the verdict is the same.
TEST_P(RequestHeadScreenTest, GivesTheSameVerdictHoweverTheBytesArrive) {
  const ScreenCase& c = GetParam();
  RequestHeadScreen whole(kLineLimit, kHeadLimit);
  EXPECT_EQ(whole.Examine(c.head), c.verdict);
  RequestHeadScreen split(kLineLimit, kHeadLimit);
  HeadVerdict verdict = HeadVerdict::kNeedMore;
  // Each call passes everything received so far, not just the new byte. The loop stops at the
  // first final verdict: BodyAfterHeadIsNotExamined ends at size 18, before the NUL that the whole
  // feed does contain.
  for (size_t size = 1; size <= c.head.size() && verdict == HeadVerdict::kNeedMore; ++size) {
    verdict = split.Examine(std::string_view(c.head).substr(0, size));
  }
  EXPECT_EQ(verdict, c.verdict);
}

// Strings with a NUL give their length, as a plain literal would be cut there. The limits are
// tried on both sides. GET / and the version take 14 bytes, so kLineLimit - 14 letters make a line
// of exactly 64, line end not counted. Around the long field value stand 23 bytes, including the
// closing empty line, so kHeadLimit - 23 gives a head of exactly 256, and one byte more is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Heads, RequestHeadScreenTest,
    ::testing::Values(
        ScreenCase{"Complete", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", HeadVerdict::kComplete},
        ScreenCase{"BodyAfterHeadIsNotExamined", std::string("GET / HTTP/1.1\r\n\r\n\0\n", 20),
                   HeadVerdict::kComplete},
        ScreenCase{"Unfinished", "GET / HTTP/1.1\r\nHost: x\r\n", HeadVerdict::kNeedMore},
        ScreenCase{"NulInName", std::string("GET / HTTP/1.1\r\nHo\0st: x\r\n\r\n", 28),
                   HeadVerdict::kNulByte},
        ScreenCase{"NulInValue", std::string("GET / HTTP/1.1\r\nHost: \0x\r\n\r\n", 28),
                   HeadVerdict::kNulByte},
        ScreenCase{"BareLineFeed", "GET / HTTP/1.1\nHost: x\r\n\r\n", HeadVerdict::kBareLineEnd},
        ScreenCase{"BareLineFeedEndingTheHead", "GET / HTTP/1.1\r\nHost: x\r\n\n",
                   HeadVerdict::kBareLineEnd},
        ScreenCase{"BareCarriageReturn", "GET / HTTP/1.1\r\nHost: x\rY: z\r\n\r\n",
                   HeadVerdict::kBareLineEnd},
        ScreenCase{"FoldedLine", "GET / HTTP/1.1\r\nHost: x\r\nA: b\r\n c\r\n\r\n",
                   HeadVerdict::kFoldedLine},
        ScreenCase{"FoldedWithTab", "GET / HTTP/1.1\r\nHost: x\r\nA: b\r\n\tc\r\n\r\n",
                   HeadVerdict::kFoldedLine},
        ScreenCase{"SpaceBeforeFirstField", "GET / HTTP/1.1\r\n Host: x\r\n\r\n",
                   HeadVerdict::kFoldedLine},
        ScreenCase{"LeadingEmptyLine", "\r\nGET / HTTP/1.1\r\n\r\n",
                   HeadVerdict::kEmptyRequestLine},
        ScreenCase{"RequestLineAtItsLimit",
                   "GET /" + std::string(kLineLimit - 14, 'a') + " HTTP/1.1\r\n\r\n",
                   HeadVerdict::kComplete},
        ScreenCase{"RequestLineOverItsLimit",
                   "GET /" + std::string(kLineLimit - 13, 'a') + " HTTP/1.1\r\n\r\n",
                   HeadVerdict::kRequestLineTooLong},
        ScreenCase{"LongFieldWithinTheHeadLimit",
                   "GET / HTTP/1.1\r\nA: " + std::string(kHeadLimit - 23, 'v') + "\r\n\r\n",
                   HeadVerdict::kComplete},
        ScreenCase{"HeadOverItsLimit",
                   "GET / HTTP/1.1\r\nA: " + std::string(kHeadLimit - 22, 'v') + "\r\n\r\n",
                   HeadVerdict::kHeadTooLarge}),
    [](const ::testing::TestParamInfo<ScreenCase>& screen) { return screen.param.name; });

TEST(RequestHeadScreenResetTest, ExaminesTheNextRequestAfresh) {
  RequestHeadScreen screen(kLineLimit, kHeadLimit);
  ASSERT_EQ(screen.Examine("GET / HTTP/1.1\r\nHost: x\r\n\r\n"), HeadVerdict::kComplete);
  // The first head is 27 bytes long and the second is wrong at its 15th, so a screen that carried
  // on from its old position would miss it.
  screen.Reset();
  EXPECT_EQ(screen.Examine("GET / HTTP/1.1\nHost: x\r\n\r\n"), HeadVerdict::kBareLineEnd);
}

}  // namespace
}  // namespace webapi
