// What the host answers to a request: the one place that turns a refusal, a static file and a call
// into an HTTP answer.
#pragma once

#include <string_view>

#include "standins/host/access/access_log.h"
#include "standins/host/http/http_messages.h"
#include "standins/host/http/request_routing.h"
#include "standins/host/http/worker_setup.h"

namespace webapi {

// The answer to a refused request: plain text, or for kUnauthorized and kForeignSite the host's
// JSON error 105 or 106 (whose outcome it fills into record). The connection is closed after it.
// Any thread.
HttpAnswer RefusalAnswer(Refusal refusal, AccessRecord* record);

// Answers a whole request where RouteRequest sent it: its refusal; kForeignSite for a request that
// does not name the host by one of its own addresses (NamesOwnHost, connection_address being the
// one the connection came in on), or for a call that changes state made by a page of another
// origin (FromAnotherOrigin); else the static file, or a call of the query's and (for a POST) the
// form body's fields through Dispatch, which may run a module handler on this thread. Fills the
// call's routing fields and outcome into record. Call from one thread at a time.
HttpAnswer AnswerRequest(const RequestTarget& target, const HttpRequest& request,
                         const WorkerSetup& setup, std::string_view connection_address,
                         AccessRecord* record);

}  // namespace webapi
