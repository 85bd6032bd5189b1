// The sort key of one element: what the comparator reads from the element's sort member, extracted
// once, so a sort compares small records instead of looking members up again on every comparison.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

namespace QUAV_MVX {
namespace internal {

// 2^63, where the signed 64-bit range ends: a real below it and at or above its negation, if
// integral, is held as a signed integer.
inline constexpr double kTwoToThe63 = 9223372036854775808.0;

// Kinds in the order they sort in: absent and null first, objects last. NaN has its own place right
// after every other number so that it is comparable to all of them.
enum class KeyKind : std::uint8_t {
  kNull,
  kNumber,
  kNotANumber,
  kString,
  kBoolean,
  kArray,
  kObject
};

// How a number is held. Integral values that fit a signed 64-bit integer are always held as
// kSigned, whatever their JSON kind, so most number comparisons are one integer comparison.
enum class NumberForm : std::uint8_t { kSigned, kUnsigned, kReal };

struct SortKey {
  union {
    std::int64_t signedNumber;     // kNumber/kSigned, and kBoolean (0 or 1)
    std::uint64_t unsignedNumber;  // kNumber/kUnsigned: only values above the signed range
    double realNumber;             // kNumber/kReal: fractional or outside the signed range
    std::uint64_t textPrefix;      // kString: the first 8 folded bytes, big-endian, zero padded
  };
  // Where the member's data lives inside the element: the string's bytes for kString (ending at
  // their first NUL), the member value itself for every other kind, nullptr when absent. Besides
  // the comparison of strings and containers, the page copy uses it to fetch the element early.
  const void* storage;
  std::uint32_t index;  // position of the element in its list, for ties; unused by CompareKeys
  KeyKind kind;
  NumberForm form;
};

// The member `name` of an element, or nullptr when it is absent or the element is null. An element
// of another kind makes the JSON library throw Json::LogicError, as any member access on it would.
const Json::Value* FindMember(const Json::Value& element, const std::string& name);

// The key of a member (nullptr for an absent one). Keeps pointers into the member: the member must
// outlive the key and stay unchanged while it is used.
SortKey MakeSortKey(const Json::Value* member);

// Reads the keys of a list's member `name` in list order, each with its list position. The list
// must outlive the reader and hold at most 2^32 elements (see FitsKeyIndex).
class KeyReader {
 public:
  KeyReader(const std::vector<Json::Value>& elements, const std::string& name);

  // The key of the next element; called once per element, never past the end of the list.
  SortKey Next();

 private:
  void FetchElementsAhead(const Json::Value* member);

  const std::vector<Json::Value>& elements_;
  const std::string& name_;
  std::uintptr_t previousMember_ = 0;
  std::size_t next_ = 0;
};

// The keys of every element, in list order (see KeyReader).
std::vector<SortKey> KeysOfList(const std::vector<Json::Value>& elements, const std::string& name);

// True when every position of a list of `count` elements fits a key's index.
bool FitsKeyIndex(std::size_t count);

}  // namespace internal
}  // namespace QUAV_MVX
