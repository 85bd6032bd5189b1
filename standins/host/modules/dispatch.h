// One web-API call through the loaded modules: routing, the handler call and the answer. Shared
// by the HTTP workers and the `call` subcommand.
#pragma once

#include <json/value.h>

#include <string>

#include "standins/host/modules/call_request.h"
#include "standins/host/modules/module_loader.h"

namespace webapi {

struct CallResult {
  // {"success":true,"data":...} or {"success":false,"error":{"code":N}}.
  Json::Value answer;
  // For the access log: "success", "error <code>" (set by the handler) or "host-error <code>".
  std::string outcome;
};

// Routes the call to the handler of the first row that serves (api, version, method), calls it on
// the calling thread with a request holding the call's parameters, and returns its answer. A
// routing failure, a handler that throws and a handler that sets no outcome or more than one give
// the host's own codes (host_error_codes.h). Never logs a parameter value. Call from one thread at
// a time per process: a handler may change the process's effective ids while it runs.
CallResult Dispatch(const ModuleSet& modules, const CallRequest& request);

// The result of a call that the host answers itself with one of its codes (host_error_codes.h).
CallResult HostError(int code);

// An answer as one line of JSON text, as it goes to a client.
std::string AnswerText(const Json::Value& answer);

}  // namespace webapi
