// Routing a call to its module handler and shaping the answer.
#include "host/server/dispatch.h"

#include <json/writer.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>

#include "host/server/host_error_codes.h"
#include "host/webapi/host_request.h"

namespace webapi_host {

namespace {

// Accepts only plain decimal integers that fit an int ("1", "-2"; not "1.0", " 1" or "1x").
bool ParseVersion(const std::string& text, int* version) {
  if (text.empty()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    // A minus sign counts only in first place and with something after it, so "-" alone fails.
    // Checking every character here also keeps out the leading spaces, plus signs and trailing
    // text that strtol would tolerate.
    if (!digit && !(i == 0 && text[i] == '-' && text.size() > 1)) return false;
  }
  // strtol sets errno on overflow but does not clear it on success, so an old error would
  // otherwise reject a good version.
  errno = 0;
  long value = std::strtol(text.c_str(), nullptr, 10);
  // Where long has 64 bits, 3000000000 passes strtol and is stopped by the INT_MAX comparison.
  if (errno != 0 || value < INT_MIN || value > INT_MAX) return false;
  *version = static_cast<int>(value);
  return true;
}

}  // namespace

CallResult Dispatch(const webapi::ModuleSet& modules, const CallRequest& request) {
  int version = 0;
  if (request.api.empty() || request.method.empty() || !ParseVersion(request.version, &version)) {
    return HostError(kBadRoutingParameter);
  }
  webapi::Route route = modules.Find(request.api, version, request.method);
  switch (route.status) {
    case webapi::RouteStatus::kFound:
      break;
    case webapi::RouteStatus::kNoSuchApi:
      return HostError(kNoSuchApi);
    case webapi::RouteStatus::kNoSuchVersion:
      return HostError(kNoSuchVersion);
    case webapi::RouteStatus::kNoSuchMethod:
      return HostError(kNoSuchMethod);
  }

  Json::Value parameters(Json::objectValue);
  // A repeated name would overwrite the earlier value here; AnswerCall refuses duplicates before
  // it calls Dispatch.
  for (const RawParameter& parameter : request.parameters) {
    parameters[parameter.first] = DecodeParameterValue(parameter.second);
  }
  webapi::Request handler_request(std::move(parameters));
  webapi::Response handler_response;
  // Whatever the handler throws becomes an ordinary host error answer, and anything it had already
  // put in the response is dropped.
  try {
    route.handler(&handler_request, &handler_response);
  } catch (...) {
    return HostError(kHandlerFailed);
  }
  // A handler must set its response exactly once: none leaves nothing to send, and a second makes
  // the result ambiguous.
  if (handler_response.times_set() != 1) return HostError(kHandlerFailed);

  CallResult result;
  result.answer = handler_response.ToJson();
  result.outcome = handler_response.outcome() == webapi::Response::Outcome::kSuccess
                       ? "success"
                       : "error " + std::to_string(handler_response.error_code());
  return result;
}

// The "host-error" prefix lets the access log tell the host's own refusals from the "error"
// outcomes that a module reports.
CallResult HostError(int code) {
  CallResult result;
  result.answer = webapi::ErrorAnswer(code);
  result.outcome = "host-error " + std::to_string(code);
  return result;
}

std::string AnswerText(const Json::Value& answer) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, answer);
}

}  // namespace webapi_host
