// Extraction of sort keys: each element's sort member found once and reduced to a small record
// (its kind, its number or the start of its folded text, where its data lives, its position).
#include <cmath>
#include <cstdint>
#include <limits>

#include "util/prefetch_internal.h"
#include "util/sort_key_internal.h"
#include "util/sort_key_order_internal.h"

namespace QUAV_MVX {
namespace internal {

namespace {

// A key of a kind whose data is the member value itself.
SortKey KeyOf(KeyKind kind, const Json::Value* member) {
  SortKey key{};
  key.kind = kind;
  key.storage = member;
  return key;
}

SortKey NumberKey(NumberForm form, const Json::Value* member) {
  SortKey key = KeyOf(KeyKind::kNumber, member);
  key.form = form;
  return key;
}

SortKey SignedKey(std::int64_t number, const Json::Value* member) {
  SortKey key = NumberKey(NumberForm::kSigned, member);
  key.signedNumber = number;
  return key;
}

SortKey RealKey(double real, const Json::Value* member) {
  if (std::isnan(real)) return KeyOf(KeyKind::kNotANumber, member);
  if (real >= -kTwoToThe63 && real < kTwoToThe63 && std::trunc(real) == real) {
    return SignedKey(static_cast<std::int64_t>(real), member);
  }
  SortKey key = NumberKey(NumberForm::kReal, member);
  key.realNumber = real;
  return key;
}

}  // namespace

const Json::Value* FindMember(const Json::Value& element, const std::string& name) {
  return element.find(name.data(), name.data() + name.size());
}

SortKey MakeSortKey(const Json::Value* member) {
  if (member == nullptr) return SortKey{};
  SortKey key = KeyOf(KeyKind::kNull, member);
  switch (member->type()) {
    case Json::nullValue:
      return key;
    case Json::intValue:
      return SignedKey(member->asLargestInt(), member);
    case Json::uintValue: {
      const Json::LargestUInt number = member->asLargestUInt();
      if (number <= static_cast<Json::LargestUInt>(std::numeric_limits<std::int64_t>::max())) {
        return SignedKey(static_cast<std::int64_t>(number), member);
      }
      key = NumberKey(NumberForm::kUnsigned, member);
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
      return KeyOf(KeyKind::kArray, member);
    case Json::objectValue:
      return KeyOf(KeyKind::kObject, member);
  }
  return key;
}

KeyReader::KeyReader(const std::vector<Json::Value>& elements, const std::string& name)
    : elements_(elements), name_(name) {}

SortKey KeyReader::Next() {
  const Json::Value* member = FindMember(elements_[next_], name_);
  FetchElementsAhead(member);
  SortKey key = MakeSortKey(member);
  key.index = static_cast<std::uint32_t>(next_);
  ++next_;
  return key;
}

// A list built or parsed front to back holds its elements one after another in memory, each with
// its members close together, so the sort member of the element kFetchAhead places on lies about
// kFetchAhead strides (the distance between the last two members found) further on. Fetching the
// lines around there in advance lets the lookups find their nodes in the cache instead of waiting
// on one miss after another. Where the guess is wrong, the fetches only cost memory bandwidth.
void KeyReader::FetchElementsAhead(const Json::Value* member) {
  if (member == nullptr) return;
  const auto here = reinterpret_cast<std::uintptr_t>(member);
  if (previousMember_ != 0) {
    // A guess, maybe of no object at all: only fetched.
    FetchLinesAround(here + (here - previousMember_) * static_cast<std::uintptr_t>(kFetchAhead));
  }
  previousMember_ = here;
}

std::vector<SortKey> KeysOfList(const std::vector<Json::Value>& elements, const std::string& name) {
  std::vector<SortKey> keys;
  keys.reserve(elements.size());
  KeyReader reader(elements, name);
  for (std::size_t position = 0; position < elements.size(); ++position) {
    keys.push_back(reader.Next());
  }
  return keys;
}

bool FitsKeyIndex(std::size_t count) {
  return static_cast<std::uint64_t>(count) <= std::numeric_limits<std::uint32_t>::max();
}

}  // namespace internal
}  // namespace QUAV_MVX
