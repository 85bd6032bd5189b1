// What the host answers to a request: the one place that turns a refused request, a request head
// and a whole request into an HTTP answer.
#pragma once

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <optional>

#include "standins/host/http/access_log.h"
#include "standins/host/http/request_head_screen.h"
#include "standins/host/http/serve_settings.h"
#include "standins/host/modules/module_loader.h"
#include "standins/host/page/static_page.h"

namespace webapi_host {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpAnswer = boost::beast::http::response<boost::beast::http::string_body>;

// What a worker serves, fixed for its life. The references must outlive every use.
struct ServiceContext {
  const webapi::ModuleSet& modules;
  const ServeSettings& settings;
  const StaticPage& page;
};

// Why a request could not be read whole. Each has one answer (RefusalAnswer).
enum class Refusal {
  kMalformed,           // 400: broken framing or syntax
  kRequestLineTooLong,  // 414
  kHeadTooLarge,        // 431
  kBodyTooLarge,        // 413
  kTimedOut,            // 408: the request did not arrive whole in time
};

Refusal RefusalFor(HeadVerdict verdict);
Refusal RefusalFor(const boost::beast::error_code& parse_error);

// The plain-text answer to a refused request; the connection is closed after it.
HttpAnswer RefusalAnswer(Refusal refusal);

// Decides what it can from a request's head, before its body is read: faulty framing the parser
// accepts (a Host field missing or repeated, a transfer coding other than chunked), then the
// access token (unless the request fetches a static file), then path and method, then what a POST
// must announce. Returns the answer when the request is refused, nothing when its body should be
// read and the request answered by AnswerRequest. Fills what it learns into record. Any thread.
std::optional<HttpAnswer> CheckHead(const HttpRequest& head, const ServiceContext& context,
                                    AccessRecord* record);

// Answers a whole request that passed CheckHead: a static file, or a call through Dispatch (which
// may run a module handler on this thread). Fills record. Call from one thread at a time.
HttpAnswer AnswerRequest(const HttpRequest& request, const ServiceContext& context,
                         AccessRecord* record);

}  // namespace webapi_host
