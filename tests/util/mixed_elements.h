// Generated lists of objects whose sort member mixes every JSON kind, with many ties, for the
// ordering and paging property tests.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace QUAV_MVX {
namespace testing_support {

// The name of the member the generated elements are sorted by.
inline const std::string kSortMember = "sort";

// `count` objects, each with its position under "id" and, most of the time, a sort member of a
// random kind: null, integers (negative, large unsigned), reals (fractional, integral, NaN,
// infinite), strings (case-only differences, embedded NUL bytes, long shared prefixes), booleans,
// arrays and objects. A few elements are null themselves.
std::vector<Json::Value> MixedElements(std::mt19937& random, std::size_t count);

// The "id" members of a page, in page order.
std::vector<int> IdsOf(const Json::Value& page);

}  // namespace testing_support
}  // namespace QUAV_MVX
