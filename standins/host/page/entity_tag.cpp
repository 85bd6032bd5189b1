// Making a file's entity tag, and reading an If-None-Match list.
#include "standins/host/page/entity_tag.h"

#include <boost/uuid/name_generator_sha1.hpp>
#include <boost/uuid/nil_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace webapi_host {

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
  // A name-based UUID is a SHA-1 digest through Boost's public interface.
  boost::uuids::name_generator_sha1 digest(boost::uuids::nil_uuid());
  return "\"" + boost::uuids::to_string(digest(content.data(), content.size())) + "\"";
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

}  // namespace webapi_host
