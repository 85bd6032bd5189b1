// The order of sort keys: kinds first, numbers by exact value across the JSON library's number
// kinds, strings as strcasecmp compares them, everything else by the library's own ordering.
#include <cmath>
#include <string_view>

#include "util/sort_key_order_internal.h"

namespace QUAV_MVX {
namespace internal {

namespace {

constexpr double kTwoToThe64 = 18446744073709551616.0;

template <typename Number>
int ThreeWay(Number a, Number b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int CompareFoldedText(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const unsigned char foldedA = FoldAsciiLetter(static_cast<unsigned char>(*a));
    const unsigned char foldedB = FoldAsciiLetter(static_cast<unsigned char>(*b));
    if (foldedA != foldedB) return foldedA < foldedB ? -1 : 1;
    if (foldedA == '\0') return 0;
  }
}

int CompareText(const SortKey& a, const SortKey& b) {
  if (a.textPrefix != b.textPrefix) return a.textPrefix < b.textPrefix ? -1 : 1;
  // Equal prefixes with a zero last byte end at the same place; only full prefixes go on.
  if ((a.textPrefix & 0xff) == 0) return 0;
  return CompareFoldedText(static_cast<const char*>(a.storage) + 8,
                           static_cast<const char*>(b.storage) + 8);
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

// The library's ordering of two byte ranges, as of strings and member names: bytes as memcmp sees
// them, then length.
int CompareBytes(const char* beginA, const char* endA, const char* beginB, const char* endB) {
  const std::string_view a(beginA, static_cast<std::size_t>(endA - beginA));
  const std::string_view b(beginB, static_cast<std::size_t>(endB - beginB));
  return ThreeWay(a.compare(b), 0);
}

// A value without storage sorts before every other string.
int CompareLibraryStrings(const Json::Value& a, const Json::Value& b) {
  const char* beginA = nullptr;
  const char* endA = nullptr;
  const char* beginB = nullptr;
  const char* endB = nullptr;
  const bool hasA = a.getString(&beginA, &endA);
  const bool hasB = b.getString(&beginB, &endB);
  if (!hasA || !hasB) return ThreeWay(hasA, hasB);
  return CompareBytes(beginA, endA, beginB, endB);
}

int CompareMemberNames(Json::Value::const_iterator a, Json::Value::const_iterator b) {
  const char* endA = nullptr;
  const char* endB = nullptr;
  const char* beginA = a.memberName(&endA);
  const char* beginB = b.memberName(&endB);
  return CompareBytes(beginA, endA, beginB, endB);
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

std::uint64_t FoldedPrefix(const char* text) {
  std::uint64_t prefix = 0;
  for (int position = 0; position < 8 && text[position] != '\0'; ++position) {
    prefix |=
        static_cast<std::uint64_t>(FoldAsciiLetter(static_cast<unsigned char>(text[position])))
        << (56 - 8 * position);
  }
  return prefix;
}

int CompareKeysOfAnyKinds(const SortKey& a, const SortKey& b) {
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
      return CompareContainers(*static_cast<const Json::Value*>(a.storage),
                               *static_cast<const Json::Value*>(b.storage));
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
