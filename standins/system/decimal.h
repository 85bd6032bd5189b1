// Reads a whole text as a decimal integer: the one integer parser of both stand-ins.
#pragma once

#include <charconv>
#include <string_view>
#include <system_error>

namespace standin {

// Whether text is exactly a decimal integer that fits Integer: digits, with a leading '-' only
// where Integer is signed; no blanks, '+', base prefix or trailing characters. Sets *value only
// when it is.
template <typename Integer>
bool ParseDecimal(std::string_view text, Integer* value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *value);
  return error == std::errc() && stop == end;
}

}  // namespace standin
