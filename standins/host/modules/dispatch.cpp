// Routing a call to its module handler and shaping the answer.
#include "standins/host/modules/dispatch.h"

#include <json/writer.h>

#include <exception>
#include <memory>
#include <sstream>

#include "standins/host/library/request.h"
#include "standins/host/library/response.h"
#include "standins/host/modules/host_error_codes.h"
#include "standins/system/decimal.h"

namespace webapi {

CallResult Dispatch(const ModuleSet& modules, const CallRequest& request) {
  int version = 0;
  if (request.api.empty() || request.method.empty() ||
      !standin::ParseDecimal(request.version, &version)) {
    return HostError(kBadRoutingParameter);
  }
  Route route = modules.Find(request.api, version, request.method);
  switch (route.status) {
    case RouteStatus::kFound:
      break;
    case RouteStatus::kNoSuchApi:
      return HostError(kNoSuchApi);
    case RouteStatus::kNoSuchVersion:
      return HostError(kNoSuchVersion);
    case RouteStatus::kNoSuchMethod:
      return HostError(kNoSuchMethod);
  }

  Request handler_request(request.parameters);
  Response handler_response;
  try {
    route.handler(&handler_request, &handler_response);
  } catch (...) {
    return HostError(kHandlerFailed);
  }
  if (handler_response.times_set() != 1) return HostError(kHandlerFailed);

  CallResult result;
  result.answer = handler_response.ToJson();
  result.outcome = handler_response.outcome() == Response::Outcome::kSuccess
                       ? "success"
                       : "error " + std::to_string(handler_response.error_code());
  return result;
}

CallResult HostError(int code) {
  CallResult result;
  result.answer = ErrorAnswer(code);
  result.outcome = "host-error " + std::to_string(code);
  return result;
}

std::string AnswerText(const Json::Value& answer) {
  // Building the writer (its settings are a Json::Value) costs more than writing a short answer,
  // so each thread keeps one.
  thread_local const std::unique_ptr<Json::StreamWriter> writer = [] {
    Json::StreamWriterBuilder builder;
    // An empty indentation makes the writer put everything on one line.
    builder["indentation"] = "";
    return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
  }();
  std::ostringstream text;
  writer->write(answer, &text);
  return text.str();
}

}  // namespace webapi
