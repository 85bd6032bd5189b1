// Generated mixed lists for the property tests.
#include "mixed_elements.h"

#include <cstdint>
#include <limits>

namespace QUAV_MVX {
namespace testing_support {

namespace {

// Builds random JSON lists for tests, drawing from the caller's engine, so an equal engine state
// gives an equal list under one standard library. MixedElements chooses for each position between
// a null element, one without the sort member and one that has it, and RandomMember supplies that
// value from a fixed pool or as a small container. IdsOf turns a page back into list positions
// that a test can compare.
Json::Value Text(const char* bytes, std::size_t length) {
  // The two-pointer constructor keeps bytes past an embedded NUL; the plain const char* one would
  // cut "ab\0c" and "ab\0d" both down to "ab".
  return Json::Value(bytes, bytes + length);
}

Json::Value RandomMember(std::mt19937& random) {
  static const Json::Value kPool[] = {
      Json::Value(),
      Json::Value(0),
      Json::Value(1),
      Json::Value(-1),
      Json::Value(2),
      Json::Value(10),
      Json::Value(Json::Int64{std::numeric_limits<std::int64_t>::min()}),
      Json::Value(Json::Int64{std::numeric_limits<std::int64_t>::max()}),
      Json::Value(Json::UInt64{9007199254740993ULL}),
      Json::Value(Json::UInt64{std::numeric_limits<std::uint64_t>::max()}),
      Json::Value(Json::UInt64{9223372036854775808ULL}),
      Json::Value(1u),
      Json::Value(1.0),
      Json::Value(1.5),
      Json::Value(-0.5),
      Json::Value(9007199254740992.0),
      Json::Value(9223372036854775808.0),
      Json::Value(1.8e19),
      Json::Value(-1e300),
      Json::Value(std::numeric_limits<double>::quiet_NaN()),
      Json::Value(std::numeric_limits<double>::infinity()),
      Json::Value(-std::numeric_limits<double>::infinity()),
      Json::Value(""),
      Json::Value("a"),
      Json::Value("A"),
      Json::Value("b"),
      Json::Value("_x"),
      Json::Value("Zed"),
      Json::Value("zed"),
      Json::Value("10"),
      Json::Value("abcdefgh"),
      Json::Value("ABCDEFGHij"),
      Json::Value("abcdefghIK"),
      Json::Value("\xc3\xa9t\xc3\xa9"),
      Text("ab\0c", 4),
      Text("ab\0d", 4),
      Json::Value("ab"),
      Text("abcdefghij\0x", 12),
      Json::Value(false),
      Json::Value(true),
      Json::Value(Json::arrayValue),
      Json::Value(Json::objectValue),
  };
  constexpr std::size_t kPoolSize = sizeof(kPool) / sizeof(kPool[0]);
  // The pool has 42 entries, so pick runs from 0 to 45: up to 41 it returns an entry, 42 and 44
  // build an array, 43 and 45 an object.
  const std::size_t pick = std::uniform_int_distribution<std::size_t>(0, kPoolSize + 3)(random);
  if (pick < kPoolSize) return kPool[pick];
  // A few small containers, some holding a NaN.
  Json::Value container(pick % 2 == 0 ? Json::arrayValue : Json::objectValue);
  const int members = std::uniform_int_distribution<int>(0, 2)(random);
  for (int member = 0; member < members; ++member) {
    // Index 25 is "b", so inner values are null, numbers or one of the first four strings; an
    // entry inserted earlier in the pool shifts this range.
    const Json::Value& inner = kPool[std::uniform_int_distribution<std::size_t>(0, 25)(random)];
    if (container.isArray()) {
      container.append(inner);
    } else {
      // Consecutive letters keep two members from sharing a key: pick 43 gives "b" then "c", pick
      // 45 "a" then "b".
      container[std::string(1, static_cast<char>('a' + member + pick % 3))] = inner;
    }
  }
  return container;
}

}  // namespace

std::vector<Json::Value> MixedElements(std::mt19937& random, std::size_t count) {
  std::vector<Json::Value> elements;
  elements.reserve(count);
  for (std::size_t position = 0; position < count; ++position) {
    const int shape = std::uniform_int_distribution<int>(0, 19)(random);
    if (shape == 0) {
      elements.emplace_back();  // a null element: every member reads as absent
      continue;
    }
    Json::Value element(Json::objectValue);
    element["id"] = static_cast<int>(position);
    if (shape != 1) element[kSortMember] = RandomMember(random);
    elements.push_back(std::move(element));
  }
  return elements;
}

std::vector<int> IdsOf(const Json::Value& page) {
  std::vector<int> ids;
  // Reading the id of a null element would give 0, the id of position 0, so -1 stands for it
  // instead.
  for (const Json::Value& element : page)
    ids.push_back(element.isNull() ? -1 : element["id"].asInt());
  return ids;
}

}  // namespace testing_support
}  // namespace QUAV_MVX
