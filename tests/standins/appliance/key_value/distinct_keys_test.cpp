// The duplicate-key check: a handful of keys compared pair by pair finds every repeat wherever it
// stands, and many keys, even ones made to collide under a weak hash, cost a number of looks at the
// keys linear in their number, so that whoever writes a file cannot make its check quadratic.
#include "standins/appliance/key_value/distinct_keys.h"

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

using quav_sim::DistinctKeys;

// Runs the check over keys, counting how often it looks one up, and stops it once it has looked
// more than lookLimit times: a check gone quadratic fails at once instead of running for hours.
struct CountedCheck {
  bool distinct = false;
  size_t looks = 0;
  bool stopped = false;
};

struct TooManyLooks {};

CountedCheck Check(const std::vector<std::string>& keys, size_t lookLimit = SIZE_MAX) {
  DistinctKeys check(keys.size());
  for (size_t number = 0; number < keys.size(); ++number) {
    check.Add(keys[number], static_cast<uint32_t>(number));
  }
  CountedCheck counted;
  try {
    counted.distinct = check.AllDistinct([&](uint32_t number) {
      if (++counted.looks > lookLimit) throw TooManyLooks();
      return std::string_view(keys[number]);
    });
  } catch (const TooManyLooks&) {
    counted.stopped = true;
  }
  return counted;
}

std::vector<std::string> Numbered(size_t count) {
  std::vector<std::string> keys;
  keys.reserve(count);
  for (size_t key = 0; key < count; ++key) keys.push_back("key" + std::to_string(key));
  return keys;
}

// Every count up to past the pairwise bound, every place of the repeat.
TEST(DistinctKeysTest, FindsARepeatWhereverItStandsOnEitherSideOfThePairwiseBound) {
  for (size_t count = 1; count <= DistinctKeys::kMostComparedPairwise + 2; ++count) {
    SCOPED_TRACE("keys: " + std::to_string(count));
    EXPECT_TRUE(Check(Numbered(count)).distinct);
    for (size_t later = 1; later < count; ++later) {
      for (size_t earlier = 0; earlier < later; ++earlier) {
        std::vector<std::string> keys = Numbered(count);
        keys[later] = keys[earlier];
        EXPECT_FALSE(Check(keys).distinct) << "repeat of " << earlier << " at " << later;
      }
    }
  }
}

TEST(DistinctKeysTest, KeysThatDifferInLengthOrOneByteAreDistinct) {
  EXPECT_TRUE(Check({"", "a", "aa", "aaa", "aaaa", "ab", "ba"}).distinct);
  std::vector<std::string> keys;
  keys.reserve(257);
  for (int byte = 0; byte < 256; ++byte) {
    keys.push_back(std::string(254, 'k') + static_cast<char>(byte));
  }
  EXPECT_TRUE(Check(keys).distinct);
  keys.push_back(keys[17]);
  EXPECT_FALSE(Check(keys).distinct);
}

struct AdversarialCase {
  const char* name;
  std::vector<std::string> (*keys)();
};

void PrintTo(const AdversarialCase& c, std::ostream* out) {
  *out << c.name;
}

// 100,000 keys, each a different arrangement of the same bytes: equal under any hash that ignores
// order (a sum, a xor).
std::vector<std::string> Anagrams() {
  std::string letters = "abcdefghi";
  std::vector<std::string> keys;
  keys.reserve(100000);
  do {
    keys.push_back(letters);
  } while (keys.size() < 100000 && std::next_permutation(letters.begin(), letters.end()));
  return keys;
}

// 100,000 keys of 255 bytes that share their first 249: every comparison of two of them reads
// them almost whole.
std::vector<std::string> LongSharedPrefixes() {
  std::vector<std::string> keys;
  keys.reserve(100000);
  for (size_t key = 0; key < 100000; ++key) {
    std::string suffix = std::to_string(key);
    keys.push_back(std::string(255 - suffix.size(), 'p') + suffix);
  }
  return keys;
}

// 65,025 keys, each one byte repeated, every byte but NUL at every length up to 255: alike under
// a hash that sees the bytes but not how many there are.
std::vector<std::string> OneByteRepeated() {
  std::vector<std::string> keys;
  keys.reserve(size_t{255} * 255);
  for (int byte = 1; byte < 256; ++byte) {
    for (size_t length = 1; length <= 255; ++length) {
      keys.push_back(std::string(length, static_cast<char>(byte)));
    }
  }
  return keys;
}

class AdversarialKeysTest : public ::testing::TestWithParam<AdversarialCase> {};

// Keys are hashed as they are added, and looked up again only for the pairs whose hashes chance
// made equal, a handful among this many keys: their count bounds that with room to spare, and any
// quadratic check (pairs of equal weak hashes, or pairs of everything) exceeds it by far.
TEST_P(AdversarialKeysTest, LooksAtTheKeysANumberOfTimesLinearInTheirCount) {
  const std::vector<std::string> keys = GetParam().keys();
  const size_t bound = keys.size();
  const CountedCheck counted = Check(keys, bound);
  EXPECT_FALSE(counted.stopped) << "more than " << bound << " looks at " << keys.size() << " keys";
  EXPECT_TRUE(counted.distinct);
  std::vector<std::string> repeated = keys;
  repeated.push_back(keys[keys.size() / 2]);
  const CountedCheck withRepeat = Check(repeated, repeated.size());
  EXPECT_FALSE(withRepeat.stopped);
  EXPECT_FALSE(withRepeat.distinct);
}

INSTANTIATE_TEST_SUITE_P(Keys, AdversarialKeysTest,
                         ::testing::Values(AdversarialCase{"Anagrams", Anagrams},
                                           AdversarialCase{"LongSharedPrefixes",
                                                           LongSharedPrefixes},
                                           AdversarialCase{"OneByteRepeated", OneByteRepeated}),
                         [](const ::testing::TestParamInfo<AdversarialCase>& each) {
                           return std::string(each.param.name);
                         });

}  // namespace
