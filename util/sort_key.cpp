// Extraction and order of sort keys: kinds first, numbers by exact value across the JSON library's
// number kinds, strings as strcasecmp compares them, everything else by the library's own ordering.
#include <cmath>
#include <cstring>
#include <limits>

#include "util/sort_key_internal.h"

namespace QUAV_MVX {
namespace internal {

namespace {

constexpr double kTwoToThe63 = 9223372036854775808.0;
constexpr double kTwoToThe64 = 18446744073709551616.0;

template <typename Number>
int ThreeWay(Number a, Number b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// ASCII letters folded to small letters and nothing else, as strcasecmp does in the C locale; done
// here rather than by strcasecmp so that the order cannot change with the process's locale.
inline unsigned char Fold(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

std::uint64_t FoldedPrefix(const char* text) {
  std::uint64_t prefix = 0;
  for (int position = 0; position < 8 && text[position] != '\0'; ++position) {
    prefix |= static_cast<std::uint64_t>(Fold(static_cast<unsigned char>(text[position])))
              << (56 - 8 * position);
  }
  return prefix;
}

int CompareFoldedText(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const unsigned char foldedA = Fold(static_cast<unsigned char>(*a));
    const unsigned char foldedB = Fold(static_cast<unsigned char>(*b));
    if (foldedA != foldedB) return foldedA < foldedB ? -1 : 1;
    if (foldedA == '\0') return 0;
  }
}

int CompareText(const SortKey& a, const SortKey& b) {
  if (a.textPrefix != b.textPrefix) return a.textPrefix < b.textPrefix ? -1 : 1;
  // Equal prefixes with a zero last byte end at the same place; only full prefixes go on.
  if ((a.textPrefix & 0xff) == 0) return 0;
  return CompareFoldedText(a.text + 8, b.text + 8);
}

// A real that is fractional or outside the signed range, against a signed integer.
int CompareRealWithSigned(double real, std::int64_t integer) {
  if (real < -kTwoToThe63) return -1;
  if (real >= kTwoToThe63) return 1;
  const auto whole = static_cast<std::int64_t>(real);  // exact: truncates toward zero, in range
  if (whole != integer) return whole < integer ? -1 : 1;
  return ThreeWay(real - static_cast<double>(whole), 0.0);
}

// A real against an unsigned integer above the signed range.
int CompareRealWithUnsigned(double real, std::uint64_t integer) {
  if (real < kTwoToThe63) return -1;
  if (real >= kTwoToThe64) return 1;
  return ThreeWay(static_cast<std::uint64_t>(real), integer);  // reals this large are integral
}

int CompareRealWith(double real, const SortKey& integer) {
  return integer.form == NumberForm::kSigned
             ? CompareRealWithSigned(real, integer.signedNumber)
             : CompareRealWithUnsigned(real, integer.unsignedNumber);
}

int CompareNumbers(const SortKey& a, const SortKey& b) {
  if (a.form == b.form) {
    switch (a.form) {
      case NumberForm::kSigned:
        return ThreeWay(a.signedNumber, b.signedNumber);
      case NumberForm::kUnsigned:
        return ThreeWay(a.unsignedNumber, b.unsignedNumber);
      case NumberForm::kReal:
        return ThreeWay(a.realNumber, b.realNumber);
    }
  }
  if (a.form == NumberForm::kReal) return CompareRealWith(a.realNumber, b);
  if (b.form == NumberForm::kReal) return -CompareRealWith(b.realNumber, a);
  // Signed against unsigned: unsigned keys lie above the whole signed range.
  return a.form == NumberForm::kSigned ? -1 : 1;
}

SortKey NumberKey(std::int64_t number) {
  SortKey key{};
  key.kind = KeyKind::kNumber;
  key.form = NumberForm::kSigned;
  key.signedNumber = number;
  return key;
}

SortKey RealKey(double real) {
  if (std::isnan(real)) {
    SortKey key{};
    key.kind = KeyKind::kNotANumber;
    return key;
  }
  if (real >= -kTwoToThe63 && real < kTwoToThe63 && std::trunc(real) == real) {
    return NumberKey(static_cast<std::int64_t>(real));
  }
  SortKey key{};
  key.kind = KeyKind::kNumber;
  key.form = NumberForm::kReal;
  key.realNumber = real;
  return key;
}

// The library's ordering of strings: bytes as memcmp sees them, then length. A value without
// storage sorts before every other string.
int CompareLibraryStrings(const Json::Value& a, const Json::Value& b) {
  const char* beginA = nullptr;
  const char* endA = nullptr;
  const char* beginB = nullptr;
  const char* endB = nullptr;
  const bool hasA = a.getString(&beginA, &endA);
  const bool hasB = b.getString(&beginB, &endB);
  if (!hasA || !hasB) return ThreeWay(hasA, hasB);
  const auto lengthA = static_cast<std::size_t>(endA - beginA);
  const auto lengthB = static_cast<std::size_t>(endB - beginB);
  const int bytes = std::memcmp(beginA, beginB, lengthA < lengthB ? lengthA : lengthB);
  if (bytes != 0) return bytes < 0 ? -1 : 1;
  return ThreeWay(lengthA, lengthB);
}

int CompareMemberNames(Json::Value::const_iterator a, Json::Value::const_iterator b) {
  const char* endA = nullptr;
  const char* endB = nullptr;
  const char* beginA = a.memberName(&endA);
  const char* beginB = b.memberName(&endB);
  const auto lengthA = static_cast<std::size_t>(endA - beginA);
  const auto lengthB = static_cast<std::size_t>(endB - beginB);
  const int bytes = std::memcmp(beginA, beginB, lengthA < lengthB ? lengthA : lengthB);
  if (bytes != 0) return bytes < 0 ? -1 : 1;
  return ThreeWay(lengthA, lengthB);
}

// Arrays and objects: size first, then members pairwise in the library's storage order (by index
// for arrays, by name for objects), name before value.
int CompareContainers(const Json::Value& a, const Json::Value& b) {
  if (a.size() != b.size()) return ThreeWay(a.size(), b.size());
  const bool isObject = a.type() == Json::objectValue;
  for (auto memberA = a.begin(), memberB = b.begin(); memberA != a.end(); ++memberA, ++memberB) {
    if (isObject) {
      const int names = CompareMemberNames(memberA, memberB);
      if (names != 0) return names;
    }
    const int values = CompareValues(*memberA, *memberB);
    if (values != 0) return values;
  }
  return 0;
}

}  // namespace

const Json::Value* FindMember(const Json::Value& element, const std::string& name) {
  return element.find(name.data(), name.data() + name.size());
}

SortKey MakeSortKey(const Json::Value* member) {
  SortKey key{};
  if (member == nullptr) return key;
  switch (member->type()) {
    case Json::nullValue:
      return key;
    case Json::intValue:
      return NumberKey(member->asLargestInt());
    case Json::uintValue: {
      const Json::LargestUInt number = member->asLargestUInt();
      if (number <= static_cast<Json::LargestUInt>(std::numeric_limits<std::int64_t>::max())) {
        return NumberKey(static_cast<std::int64_t>(number));
      }
      key.kind = KeyKind::kNumber;
      key.form = NumberForm::kUnsigned;
      key.unsignedNumber = number;
      return key;
    }
    case Json::realValue:
      return RealKey(member->asDouble());
    case Json::stringValue: {
      const char* text = member->asCString();
      key.kind = KeyKind::kString;
      key.text = text != nullptr ? text : "";
      key.textPrefix = FoldedPrefix(key.text);
      return key;
    }
    case Json::booleanValue:
      key.kind = KeyKind::kBoolean;
      key.signedNumber = member->asBool() ? 1 : 0;
      return key;
    case Json::arrayValue:
      key.kind = KeyKind::kArray;
      key.container = member;
      return key;
    case Json::objectValue:
      key.kind = KeyKind::kObject;
      key.container = member;
      return key;
  }
  return key;
}

int CompareKeys(const SortKey& a, const SortKey& b) {
  if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
  switch (a.kind) {
    case KeyKind::kNull:
    case KeyKind::kNotANumber:
      return 0;
    case KeyKind::kNumber:
      return CompareNumbers(a, b);
    case KeyKind::kString:
      return CompareText(a, b);
    case KeyKind::kBoolean:
      return ThreeWay(a.signedNumber, b.signedNumber);
    case KeyKind::kArray:
    case KeyKind::kObject:
      return CompareContainers(*a.container, *b.container);
  }
  return 0;
}

int CompareValues(const Json::Value& a, const Json::Value& b) {
  if (a.type() != b.type()) return a.type() < b.type() ? -1 : 1;
  switch (a.type()) {
    case Json::nullValue:
      return 0;
    case Json::intValue:
      return ThreeWay(a.asLargestInt(), b.asLargestInt());
    case Json::uintValue:
      return ThreeWay(a.asLargestUInt(), b.asLargestUInt());
    case Json::realValue: {
      const double realA = a.asDouble();
      const double realB = b.asDouble();
      if (std::isnan(realA) || std::isnan(realB))
        return ThreeWay(std::isnan(realA), std::isnan(realB));
      return ThreeWay(realA, realB);
    }
    case Json::stringValue:
      return CompareLibraryStrings(a, b);
    case Json::booleanValue:
      return ThreeWay(a.asBool(), b.asBool());
    case Json::arrayValue:
    case Json::objectValue:
      return CompareContainers(a, b);
  }
  return 0;
}

}  // namespace internal
}  // namespace QUAV_MVX
