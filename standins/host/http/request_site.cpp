// The host's own names and origin, and the browser's word on where a request comes from.
#include "standins/host/http/request_site.h"

#include <boost/asio/ip/address.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/field.hpp>
#include <string>

namespace webapi {

namespace http = boost::beast::http;
namespace net = boost::asio;

namespace {

// The address text names (an IPv4 client of an IPv6 socket as the IPv4 address it is), or an
// unspecified address when it names none.
net::ip::address AddressOf(std::string_view text) {
  boost::system::error_code error;
  net::ip::address address =
      net::ip::make_address(text == "localhost" ? "127.0.0.1" : std::string(text), error);
  if (error) return net::ip::address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
  }
  return address;
}

bool IsOwnHostName(std::string_view name, bool bracketed, const OwnAddresses& own) {
  if (!bracketed && boost::beast::iequals(name, "localhost")) return true;
  boost::system::error_code error;
  const net::ip::address address = net::ip::make_address(std::string(name), error);
  // A bracketed name must be IPv6, an IPv4 address stands bare; any other name is no address of
  // this host's, however it resolves.
  if (error || address.is_v6() != bracketed || address.is_unspecified()) return false;
  return address == net::ip::address(net::ip::address_v4::loopback()) ||
         address == net::ip::address(net::ip::address_v6::loopback()) ||
         address == AddressOf(own.listen_address) || address == AddressOf(own.connection_address);
}

bool IsPort(std::string_view digits, int port) {
  if (digits.empty() || digits.size() > 5) return false;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value == port;
}

}  // namespace

bool IsOwnAuthority(std::string_view authority, const OwnAddresses& own) {
  std::string_view name;
  std::string_view rest;
  const bool bracketed = !authority.empty() && authority.front() == '[';
  if (bracketed) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    name = authority.substr(1, close - 1);
    rest = authority.substr(close + 1);
  } else {
    const size_t colon = authority.find(':');
    name = authority.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
  }
  const bool port_matches =
      rest.empty() ? own.port == 80 : rest.front() == ':' && IsPort(rest.substr(1), own.port);
  return port_matches && !name.empty() && IsOwnHostName(name, bracketed, own);
}

bool NamesOwnHost(const HttpRequest& head, const OwnAddresses& own) {
  const auto host = head.find(http::field::host);
  if (host == head.end()) return head.version() < 11;
  return IsOwnAuthority(host->value(), own);
}

bool FromAnotherOrigin(const HttpRequest& head, const OwnAddresses& own) {
  const auto origin = head.find(http::field::origin);
  if (origin != head.end()) {
    constexpr std::string_view kScheme = "http://";
    const std::string_view value = origin->value();
    // "null" (a sandboxed frame, a file, a redirect across origins) is no origin of the host's.
    if (value.size() <= kScheme.size() ||
        !boost::beast::iequals(value.substr(0, kScheme.size()), kScheme) ||
        !IsOwnAuthority(value.substr(kScheme.size()), own)) {
      return true;
    }
  }
  const auto fetch_site = head.find("Sec-Fetch-Site");
  if (fetch_site != head.end()) {
    const std::string_view site = fetch_site->value();
    // cross-site, same-site (another port or name of this machine's site) and anything unknown.
    if (!boost::beast::iequals(site, "same-origin") && !boost::beast::iequals(site, "none")) {
      return true;
    }
  }
  return false;
}

bool ChangesState(std::string_view method) {
  return method != "get";
}

}  // namespace webapi
