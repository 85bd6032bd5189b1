// Token loading and constant-time comparison.
#include "standins/host/http/access_token.h"

#include <boost/asio/ip/address.hpp>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace webapi_host {

// Reads a token from a file and checks what a client presents, without any shared state.
// ReadAccessToken takes the whole file in binary mode, trims one line ending and throws unless a
// usable token is left. BearerToken cuts the presented token out of a header value for
// TokenMatches to compare, and an empty result there never matches.
std::string ReadAccessToken(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read the token file " + path);
  std::ostringstream content;
  // An empty file inserts nothing and sets failbit on content only; the empty string is then
  // caught by the check for no token.
  content << file.rdbuf();
  std::string token = content.str();
  if (!token.empty() && token.back() == '\n') token.pop_back();
  if (!token.empty() && token.back() == '\r') token.pop_back();
  if (token.empty()) throw std::runtime_error("the token file " + path + " holds no token");
  for (char c : token) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      throw std::runtime_error("the token file " + path + " holds a control character");
    }
  }
  return token;
}

bool TokenMatches(const std::string& expected, const std::string& presented) {
  if (expected.empty()) return false;
  // Walk the presented token whole and fold every difference, including the lengths, into one
  // value, so the time taken reveals nothing about the expected token.
  volatile unsigned char difference = expected.size() == presented.size() ? 0 : 1;
  for (size_t i = 0; i < presented.size(); ++i) {
    // The modulo is defined because an empty expected token has already returned.
    difference =
        difference | static_cast<unsigned char>(expected[i % expected.size()] ^ presented[i]);
  }
  return difference == 0 && !presented.empty();
}

std::string BearerToken(const std::string& authorization) {
  const std::string kScheme = "Bearer ";
  // A value shorter than the scheme compares unequal, so substr runs only when the prefix is
  // present.
  if (authorization.compare(0, kScheme.size(), kScheme) != 0) return std::string();
  return authorization.substr(kScheme.size());
}

bool IsLoopbackAddress(const std::string& address) {
  if (address == "localhost") return true;
  boost::system::error_code error;
  const boost::asio::ip::address ip = boost::asio::ip::make_address(address, error);
  return !error && ip.is_loopback();
}

}  // namespace webapi_host
