// Fuzzes the sorter with lists of objects whose sort member takes every JSON kind: the page must be
// the slice of a stable full sort, the comparison a strict weak ordering, and a derived comparison
// that orders inconsistently must never make the sort read outside the list.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <json/writer.h>

#include "util/request_utils.h"

namespace {

// Reads the fuzzer's bytes as a stream of small decisions.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return position_ >= size_; }
  uint8_t Byte() { return empty() ? 0 : data_[position_++]; }
  uint64_t Word() {
    uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word = (word << 8) | Byte();
    return word;
  }
  std::string Text() {
    const size_t length = Byte() % 6;
    std::string text;
    for (size_t i = 0; i < length; ++i) {
      // A small alphabet makes case-only differences, NUL bytes and shared prefixes common.
      static const char kAlphabet[] = {'a', 'A', 'b', 'B', '_', 'z', 'Z', '\0', '1', '\xe9'};
      text += kAlphabet[Byte() % sizeof(kAlphabet)];
    }
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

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
      return Json::Value(reader.Byte() % 2 == 0 ? -INFINITY : INFINITY);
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
      const std::string text = reader.Text();
      return Json::Value(text.data(), text.data() + text.size());
    }
  }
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
    elements.push_back(element);
  }
  return elements;
}

// Compares pages as text: NaN members make == false even between identical pages.
std::string Text(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

void Fail(const char* what) {
  fprintf(stderr, "%s\n", what);
  abort();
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader reader(data, size);
  QUAV_MVX::JsonCompare compare;
  compare.SetSortBy("key");
  compare.SetSortDecreasing(reader.Byte() % 2 == 1);
  const int offset = reader.Byte() % 45;
  const int limit = static_cast<int>(reader.Byte() % 45) - 1;
  const std::vector<Json::Value> elements = Elements(reader);

  // The comparison is irreflexive, asymmetric and transitive, and so is its incomparability. The
  // triples are checked over a prefix of the list, which keeps each run fast.
  const size_t checked = std::min<size_t>(elements.size(), 16);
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

  // The page is the slice of a stable full sort of a copy.
  const QUAV_MVX::JsonSorter sorter(compare);
  std::vector<Json::Value> reference = elements;
  std::stable_sort(reference.begin(), reference.end(), sorter);
  Json::Value expectedPage;
  sorter.FilterJson(expectedPage, reference, offset, limit);

  Json::Value result(Json::objectValue);
  if (sorter.SortAndFilterJsonByKey(result, "items", elements, offset, limit) != 0) {
    Fail("valid paging arguments were rejected");
  }
  if (limit == 0) {
    if (result["total"].asUInt64() != elements.size() || result.isMember("items")) {
      Fail("a count-only call wrote more than the total");
    }
  } else if (Text(result["items"]) != Text(expectedPage) ||
             result["total"].asUInt64() != expectedPage.size() ||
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
