// Where a request goes: refused, to a file of the static page, or to the web-API entry. Decided
// from its head, before its body is read, so a refused request's body is never read as a call.
#pragma once

#include <boost/beast/core/error.hpp>

#include "standins/host/access/access_log.h"
#include "standins/host/http/http_messages.h"
#include "standins/host/http/request_head_screen.h"
#include "standins/host/http/worker_setup.h"

namespace webapi {

// Why a request is refused. Each has one answer (RefusalAnswer), after which its connection is
// closed.
enum class Refusal {
  kMalformed,              // 400: broken framing or syntax
  kUnauthorized,           // 401, code 105: the access token missing or wrong
  kForeignSite,            // 403, code 106: another host's name, or a page of another origin
  kNotFound,               // 404: neither a page file nor the web-API entry
  kPageMethodNotAllowed,   // 405, Allow: GET, HEAD
  kEntryMethodNotAllowed,  // 405, Allow: GET, POST
  kTimedOut,               // 408: the request did not arrive whole in time
  kLengthRequired,         // 411: a POST that announces no length
  kBodyTooLarge,           // 413
  kRequestLineTooLong,     // 414
  kUnsupportedMediaType,   // 415: a POST body that is no form
  kHeadTooLarge,           // 431
};

struct RequestTarget {
  enum class Kind { kRefused, kStaticFile, kApiEntry };
  Kind kind = Kind::kApiEntry;
  Refusal refusal = Refusal::kMalformed;  // kRefused: why
  const StaticFile* file = nullptr;       // kStaticFile: the file a GET or HEAD fetches
};

// The refusal of a head that the screen or the parser could not read.
Refusal RefusalFor(HeadVerdict verdict);
Refusal RefusalFor(const boost::beast::error_code& parse_error);

// Routes a request by its head, in this order: framing faults the parser accepts (a Host field
// missing or repeated, a transfer coding other than chunked), then the access token (unless the
// request fetches a static file), then path and method, then what a POST must announce. Fills the
// HTTP method and path into record. Any thread.
RequestTarget RouteRequest(const HttpRequest& head, const WorkerSetup& setup, AccessRecord* record);

}  // namespace webapi
