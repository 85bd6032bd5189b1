// Fuzzes the sorter with lists of objects whose sort member takes every JSON kind, with any sort
// key, page key, offset and limit: the page must be the slice of a stable full sort with the same
// comparison, rejected arguments leave the result alone, other members of the result stay, the
// comparison is a strict weak ordering, and a derived comparison that orders inconsistently must
// never make the sort read outside the list.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <json/writer.h>

#include "fuzz/byte_reader.h"
#include "util/request_utils.h"

namespace {

// A short text from a small alphabet, so that case-only differences, NUL bytes and shared prefixes
// are common.
std::string ShortText(ByteReader& reader) {
  static const char kAlphabet[] = {'a', 'A', 'b', 'B', '_', 'z', 'Z', '\0', '1', '\xe9'};
  const size_t length = reader.Byte() % 6;
  std::string text;
  for (size_t i = 0; i < length; ++i) text += kAlphabet[reader.Byte() % sizeof(kAlphabet)];
  return text;
}

Json::Value SortMember(ByteReader& reader) {
  switch (reader.Byte() % 12) {
    case 0:
      return Json::Value();
    case 1:
      return Json::Value(static_cast<Json::Int64>(reader.Word()));
    case 2:
      return Json::Value(static_cast<Json::UInt64>(reader.Word()));
    case 3:
      return Json::Value(static_cast<int>(static_cast<int8_t>(reader.Byte())));
    case 4:
      return Json::Value(static_cast<double>(static_cast<int8_t>(reader.Byte())) / 4);
    case 5:
      return Json::Value(std::numeric_limits<double>::quiet_NaN());
    case 6:
      return Json::Value((reader.Byte() % 2 == 0 ? -1 : 1) *
                         std::numeric_limits<double>::infinity());
    case 7:
      return Json::Value(reader.Byte() % 2 == 0);
    case 8: {
      Json::Value array(Json::arrayValue);
      array.append(reader.Byte() % 3);
      return array;
    }
    case 9: {
      Json::Value object(Json::objectValue);
      object["k"] = reader.Byte() % 3;
      return object;
    }
    case 10:
      return Json::Value(static_cast<double>(static_cast<Json::Int64>(reader.Word() >> 8)));
    default: {
      const std::string text = ShortText(reader);
      return Json::Value(text.data(), text.data() + text.size());
    }
  }
}

// The member names that elements carry and that the sort and the page may be keyed by.
const char* const kMemberNames[] = {"key", "other", "Key", "", "total", "offset", "items"};

std::string MemberName(ByteReader& reader) {
  return kMemberNames[reader.Byte() % (sizeof(kMemberNames) / sizeof(kMemberNames[0]))];
}

std::vector<Json::Value> Elements(ByteReader& reader) {
  std::vector<Json::Value> elements;
  const size_t count = reader.Byte() % 40;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t shape = reader.Byte() % 8;
    if (shape == 0) {
      elements.emplace_back();  // a null element
      continue;
    }
    Json::Value element(Json::objectValue);
    element["index"] = static_cast<Json::UInt>(i);
    if (shape != 1) element["key"] = SortMember(reader);  // shape 1: the member is absent
    if (shape >= 6) element["other"] = SortMember(reader);
    elements.push_back(element);
  }
  return elements;
}

// A paging argument: mostly small, sometimes at the edges of int.
int PagingArgument(ByteReader& reader) {
  const uint8_t shape = reader.Byte();
  switch (shape % 8) {
    case 0:
      return std::numeric_limits<int>::max();
    case 1:
      return std::numeric_limits<int>::max() - static_cast<int>(reader.Byte());
    case 2:
      return std::numeric_limits<int>::min() + static_cast<int>(reader.Byte());
    case 3:
      return static_cast<int>(reader.Word32());
    default:
      return static_cast<int>(reader.Byte() % 48) - 2;
  }
}

// Elements [offset, offset + limit) of a list, limit -1 meaning to the end; computed in 64 bits.
Json::Value Slice(const std::vector<Json::Value>& list, int offset, int limit) {
  Json::Value page(Json::arrayValue);
  const int64_t end = limit == -1 ? static_cast<int64_t>(list.size())
                                  : std::min<int64_t>(static_cast<int64_t>(offset) + limit,
                                                      static_cast<int64_t>(list.size()));
  for (int64_t i = offset; i < end; ++i) page.append(list[static_cast<size_t>(i)]);
  return page;
}

// A result object that already holds members of its own, maybe under the names the sorter writes.
Json::Value StartingResult(ByteReader& reader) {
  const uint8_t shape = reader.Byte() % 4;
  if (shape == 0) return Json::Value();
  Json::Value result(Json::objectValue);
  if (shape >= 2) result["kept"] = "untouched";
  if (shape == 3) result[MemberName(reader)] = static_cast<int>(reader.Byte());
  return result;
}

// Compares pages as text: NaN members make == false even between identical pages.
std::string Text(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// A comparison that is not an ordering at all: it must still not break the sort.
class InconsistentCompare : public QUAV_MVX::JsonCompare {
 public:
  explicit InconsistentCompare(uint64_t seed) : seed_(seed) {}
  bool Compare(const Json::Value& a, const Json::Value& b) const override {
    const uint64_t mix = (a["index"].asUInt64() * 31 + b["index"].asUInt64() * 17) ^ seed_;
    return (mix >> 3) % 2 == 0;
  }

 private:
  uint64_t seed_;
};

// The members of an object other than the ones the sorter writes, as text.
std::string Untouched(const Json::Value& result, const std::string& pageKey) {
  Json::Value others(Json::objectValue);
  if (result.isObject()) {
    for (const std::string& member : result.getMemberNames()) {
      if (member != pageKey && member != "total" && member != "offset")
        others[member] = result[member];
    }
  }
  return Text(others);
}

// The comparison is irreflexive, asymmetric and transitive, and so is its incomparability. The
// triples are checked over a prefix of the list, which keeps each run fast.
void CheckStrictWeakOrdering(const QUAV_MVX::JsonCompare& compare,
                             const std::vector<Json::Value>& elements) {
  const size_t checked = std::min<size_t>(elements.size(), 10);
  for (size_t i = 0; i < checked; ++i) {
    const Json::Value& a = elements[i];
    if (compare.Compare(a, a)) Fail("an element goes before itself");
    for (size_t j = 0; j < checked; ++j) {
      const Json::Value& b = elements[j];
      const bool ab = compare.Compare(a, b);
      const bool ba = compare.Compare(b, a);
      if (ab && ba) Fail("two elements go before each other");
      for (size_t k = 0; k < checked; ++k) {
        const Json::Value& c = elements[k];
        const bool bc = compare.Compare(b, c);
        const bool cb = compare.Compare(c, b);
        const bool ac = compare.Compare(a, c);
        const bool ca = compare.Compare(c, a);
        if (ab && bc && !ac) Fail("the order is not transitive");
        if (!ab && !ba && !bc && !cb && (ac || ca)) Fail("equivalence is not transitive");
      }
    }
  }
}

void CheckFilterJson(const QUAV_MVX::JsonSorter& sorter, const std::vector<Json::Value>& elements,
                     int offset, int limit) {
  Json::Value page("earlier content");
  const int code = sorter.FilterJson(page, elements, offset, limit);
  if (offset < 0 || limit < -1) {
    if (code != -1 || page != Json::Value("earlier content")) Fail("FilterJson took bad arguments");
    return;
  }
  if (code != 0 || Text(page) != Text(Slice(elements, offset, limit))) {
    Fail("FilterJson's page differs from the slice");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader reader(data, size);
  QUAV_MVX::JsonCompare compare;
  compare.SetSortBy(reader.Byte() % 4 == 0 ? MemberName(reader) : "key");
  compare.SetSortDecreasing(reader.Byte() % 2 == 1);
  const std::string pageKey = reader.Byte() % 4 == 0 ? MemberName(reader) : "items";
  const int offset = PagingArgument(reader);
  const int limit = PagingArgument(reader);
  const Json::Value startingResult = StartingResult(reader);
  const std::vector<Json::Value> elements = Elements(reader);
  const std::string listBefore = Text(Slice(elements, 0, -1));

  CheckStrictWeakOrdering(compare, elements);
  const QUAV_MVX::JsonSorter sorter(compare);
  CheckFilterJson(sorter, elements, offset, limit);

  // The reference: a stable full sort of a copy with the same comparison, unless there is no key.
  std::vector<Json::Value> reference = elements;
  if (!compare.GetSortBy().empty()) std::stable_sort(reference.begin(), reference.end(), sorter);

  Json::Value result = startingResult;
  const int code = sorter.SortAndFilterJsonByKey(result, pageKey, elements, offset, limit);
  if (Text(Slice(elements, 0, -1)) != listBefore) Fail("the caller's list was changed");
  if (offset < 0 || limit < -1) {
    if (code != -1 || Text(result) != Text(startingResult)) Fail("bad arguments were taken");
    return 0;
  }
  if (code != 0) Fail("valid paging arguments were rejected");
  if (Untouched(result, pageKey) != Untouched(startingResult, pageKey)) {
    Fail("a member the sorter does not write was changed");
  }
  if (limit == 0) {
    Json::Value expected = startingResult;
    expected["total"] = static_cast<Json::UInt64>(elements.size());
    if (Text(result) != Text(expected)) Fail("a count-only call wrote more than the total");
    return 0;
  }
  const Json::Value expectedPage = Slice(reference, offset, limit);
  // The counters are written after the page and win when the page key names one of them.
  const bool pageKeptItsName = pageKey != "total" && pageKey != "offset";
  if ((pageKeptItsName && Text(result[pageKey]) != Text(expectedPage)) ||
      result["total"].asUInt64() != expectedPage.size() || !result["offset"].isInt() ||
      result["offset"].asInt() != offset) {
    Fail("the page differs from the slice of a stable sort");
  }

  // An inconsistent derived comparison gives some page of the list's own elements.
  InconsistentCompare inconsistent(reader.Word());
  inconsistent.SetSortBy("key");
  const QUAV_MVX::JsonSorter chaotic(inconsistent);
  Json::Value chaoticResult(Json::objectValue);
  chaotic.SortAndFilterJsonByKey(chaoticResult, "items", elements, 0, -1);
  if (chaoticResult["items"].size() != elements.size()) Fail("the sort lost or made up elements");
  return 0;
}
