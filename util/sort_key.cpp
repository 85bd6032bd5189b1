// Extraction of sort keys: each element's sort member found once and reduced to a small record
// (its kind, its number or the start of its folded text, where its data lives, its position).
#include <cmath>
#include <limits>

#include "util/sort_key_internal.h"
#include "util/sort_key_order_internal.h"

namespace QUAV_MVX {
namespace internal {

namespace {

constexpr double kTwoToThe63 = 9223372036854775808.0;

SortKey NumberKey(std::int64_t number, const Json::Value* member) {
  SortKey key{};
  key.kind = KeyKind::kNumber;
  key.form = NumberForm::kSigned;
  key.signedNumber = number;
  key.storage = member;
  return key;
}

SortKey RealKey(double real, const Json::Value* member) {
  if (std::isnan(real)) {
    SortKey key{};
    key.kind = KeyKind::kNotANumber;
    key.storage = member;
    return key;
  }
  if (real >= -kTwoToThe63 && real < kTwoToThe63 && std::trunc(real) == real) {
    return NumberKey(static_cast<std::int64_t>(real), member);
  }
  SortKey key{};
  key.kind = KeyKind::kNumber;
  key.form = NumberForm::kReal;
  key.realNumber = real;
  key.storage = member;
  return key;
}

// Members are found this many elements before their keys are built, and their strings start
// loading then, so that building keys does not wait on one cache miss after another.
constexpr std::size_t kFindAhead = 8;

const Json::Value* FindAndFetch(const Json::Value& element, const std::string& name) {
  const Json::Value* found = FindMember(element, name);
  if (found != nullptr && found->type() == Json::stringValue) {
    __builtin_prefetch(found->asCString());
  }
  return found;
}

}  // namespace

const Json::Value* FindMember(const Json::Value& element, const std::string& name) {
  return element.find(name.data(), name.data() + name.size());
}

SortKey MakeSortKey(const Json::Value* member) {
  SortKey key{};
  if (member == nullptr) return key;
  key.storage = member;
  switch (member->type()) {
    case Json::nullValue:
      return key;
    case Json::intValue:
      return NumberKey(member->asLargestInt(), member);
    case Json::uintValue: {
      const Json::LargestUInt number = member->asLargestUInt();
      if (number <= static_cast<Json::LargestUInt>(std::numeric_limits<std::int64_t>::max())) {
        return NumberKey(static_cast<std::int64_t>(number), member);
      }
      key.kind = KeyKind::kNumber;
      key.form = NumberForm::kUnsigned;
      key.unsignedNumber = number;
      return key;
    }
    case Json::realValue:
      return RealKey(member->asDouble(), member);
    case Json::stringValue: {
      const char* text = member->asCString();
      if (text == nullptr) text = "";
      key.kind = KeyKind::kString;
      key.storage = text;
      key.textPrefix = FoldedPrefix(text);
      return key;
    }
    case Json::booleanValue:
      key.kind = KeyKind::kBoolean;
      key.signedNumber = member->asBool() ? 1 : 0;
      return key;
    case Json::arrayValue:
      key.kind = KeyKind::kArray;
      return key;
    case Json::objectValue:
      key.kind = KeyKind::kObject;
      return key;
  }
  return key;
}

std::vector<SortKey> KeysOfList(const std::vector<Json::Value>& elements, const std::string& name) {
  const std::size_t count = elements.size();
  std::vector<SortKey> keys;
  keys.reserve(count);
  const Json::Value* ahead[kFindAhead] = {};
  for (std::size_t position = 0; position < kFindAhead && position < count; ++position) {
    ahead[position] = FindAndFetch(elements[position], name);
  }
  for (std::size_t position = 0; position < count; ++position) {
    const std::size_t slot = position % kFindAhead;
    SortKey key = MakeSortKey(ahead[slot]);
    key.index = static_cast<std::uint32_t>(position);
    keys.push_back(key);
    if (position + kFindAhead < count) {
      ahead[slot] = FindAndFetch(elements[position + kFindAhead], name);
    }
  }
  return keys;
}

bool FitsKeyIndex(std::size_t count) {
  return static_cast<std::uint64_t>(count) <= std::numeric_limits<std::uint32_t>::max();
}

}  // namespace internal
}  // namespace QUAV_MVX
