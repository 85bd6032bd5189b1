// The order of sort keys: the comparator's rules (kinds first, numbers by value, strings as
// strcasecmp compares them, the rest by the JSON library's ordering) as one three-way comparison.
#pragma once

#include <json/value.h>

#include <cstdint>

#include "util/sort_key_internal.h"

namespace QUAV_MVX {
namespace internal {

// ASCII capitals to small letters and nothing else, as strcasecmp folds in the C locale; done here
// rather than by strcasecmp so that the order cannot change with the process's locale.
inline unsigned char FoldAsciiLetter(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

// The first 8 folded bytes of a text, big-endian and zero padded after its end: ordering these
// prefixes as integers orders the texts by their first 8 bytes as CompareKeys does.
std::uint64_t FoldedPrefix(const char* text);

// CompareKeys for every pair of keys.
int CompareKeysOfAnyKinds(const SortKey& a, const SortKey& b);

// Three-way order of two keys: negative when a goes first in increasing order, 0 when equivalent.
// A strict weak ordering over any keys; never throws. A sort spends most comparisons on two strings
// that differ in their first 8 bytes or on two signed integers, so those are answered inline.
inline int CompareKeys(const SortKey& a, const SortKey& b) {
  if (a.kind == b.kind) {
    if (a.kind == KeyKind::kString && a.textPrefix != b.textPrefix) {
      return a.textPrefix < b.textPrefix ? -1 : 1;
    }
    if (a.kind == KeyKind::kNumber && a.form == NumberForm::kSigned &&
        b.form == NumberForm::kSigned) {
      return a.signedNumber < b.signedNumber ? -1 : (b.signedNumber < a.signedNumber ? 1 : 0);
    }
  }
  return CompareKeysOfAnyKinds(a, b);
}

// Three-way form of the JSON library's ordering of values, except that a NaN comes after every
// other real number and equals another NaN, which keeps the ordering strict weak.
int CompareValues(const Json::Value& a, const Json::Value& b);

}  // namespace internal
}  // namespace QUAV_MVX
