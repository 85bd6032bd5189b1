// Making a file's entity tag, and reading an If-None-Match list.
#include "standins/host/page/entity_tag.h"

#include <charconv>
#include <functional>
#include <iterator>

namespace webapi {

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t';
}

// The characters an opaque tag may hold between its quotes: visible ASCII but '"', and octets
// from 0x80 up.
bool IsTagCharacter(char c) {
  auto octet = static_cast<unsigned char>(c);
  return octet == 0x21 || (octet >= 0x23 && octet != 0x7f);
}

}  // namespace

std::string StrongEntityTag(std::string_view content) {
  // The length beside a 64-bit hash of the bytes: no reader chooses the page's bytes, so no one
  // aims at a collision, and a browser holds a tag only against the files of one host.
  std::string tag = "\"";
  auto append_hex = [&tag](size_t value) {
    char digits[2 * sizeof(size_t)];
    tag.append(digits, std::to_chars(std::begin(digits), std::end(digits), value, 16).ptr);
  };
  append_hex(content.size());
  tag += '-';
  append_hex(std::hash<std::string_view>{}(content));
  tag += '"';
  return tag;
}

bool IfNoneMatchNames(std::string_view field_value, std::string_view entity_tag) {
  size_t at = 0;
  auto skip_spaces = [&] {
    while (at < field_value.size() && IsSpace(field_value[at])) ++at;
  };
  skip_spaces();
  if (field_value.substr(at, 1) == "*") {
    ++at;
    skip_spaces();
    return at == field_value.size();
  }
  bool named = false;
  while (at < field_value.size()) {
    // A list may hold empty elements: "a", , "b".
    if (field_value[at] == ',') {
      ++at;
      skip_spaces();
      continue;
    }
    if (field_value.substr(at, 2) == "W/") at += 2;
    if (field_value.substr(at, 1) != "\"") return false;
    size_t close = field_value.find('"', at + 1);
    if (close == std::string_view::npos) return false;
    std::string_view tag = field_value.substr(at, close + 1 - at);
    for (char c : tag.substr(1, tag.size() - 2)) {
      if (!IsTagCharacter(c)) return false;
    }
    named = named || tag == entity_tag;
    at = close + 1;
    skip_spaces();
    if (at < field_value.size() && field_value[at] != ',') return false;
  }
  return named;
}

}  // namespace webapi
