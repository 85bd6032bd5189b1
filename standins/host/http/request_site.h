// Whether a request is the host's own business: it names the host by one of its own addresses
// (Host), so that no DNS name rebound to this machine reaches it, and a call that changes state
// comes from no page of another origin (Origin, Sec-Fetch-Site), which a browser lets post a form
// or load an image anywhere without asking.
#pragma once

#include <string_view>

#include "standins/host/http/http_messages.h"

namespace webapi {

// What a request may name as the host: 127.0.0.1, localhost, [::1], the address the host listens
// on, and the one the connection came in on, each with the port the host listens on.
struct OwnAddresses {
  std::string_view listen_address;      // as --address gives it: "127.0.0.1", "::1", "localhost"
  std::string_view connection_address;  // numeric, without brackets: "127.0.0.1", "::1"
  int port = 0;
};

// True when authority ("host" or "host:port", an IPv6 address in brackets) is one of own: the
// name (case aside) or numeric address, and the port, which may be left out only when it is 80.
// An unspecified address (0.0.0.0, ::) names no host. Any thread.
bool IsOwnAuthority(std::string_view authority, const OwnAddresses& own);

// True when the request's Host names the host (IsOwnAuthority), or an HTTP/1.0 request has no
// Host, which no browser sends. Any thread.
bool NamesOwnHost(const HttpRequest& head, const OwnAddresses& own);

// True when a page of another origin made the request, by what the browser says: an Origin that
// is not http://<own authority>, or a Sec-Fetch-Site other than same-origin or none (a request
// the user made by typing or following a bookmark). A request with neither field (curl) is not.
// Any thread.
bool FromAnotherOrigin(const HttpRequest& head, const OwnAddresses& own);

// True for a web-API method that may change state: every method but "get", the only read.
// Any thread.
bool ChangesState(std::string_view method);

}  // namespace webapi
