// The host's own web-API error codes: answers to requests that no module handler served. They must
// differ from every code the modules it serves set; its tests hold them against QUAV.MVX.Server's.
#pragma once

namespace webapi {

// The handler threw, or returned without setting exactly one outcome.
constexpr int kHandlerFailed = 100;
// No loaded module serves the requested API name.
constexpr int kNoSuchApi = 102;
// The API exists, but none of its rows serves the requested method in that version.
constexpr int kNoSuchMethod = 103;
// The API exists, but no row serves the requested version.
constexpr int kNoSuchVersion = 104;
// An access token is required and the request carried none, or a wrong one.
constexpr int kAccessDenied = 105;
// The request named another host than this one's own addresses, or a page of another origin made a
// call that changes state (request_site.h); answered with HTTP 403.
constexpr int kForeignSite = 106;
// "api", "version" or "method" is missing or empty, or "version" is not a decimal integer.
constexpr int kBadRoutingParameter = 120;

}  // namespace webapi
