// Answers: refusals, static files and calls.
#include "standins/host/http/http_answers.h"

#include <boost/beast/http/field.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "standins/host/http/request_site.h"
#include "standins/host/modules/dispatch.h"
#include "standins/host/modules/host_error_codes.h"
#include "standins/host/modules/parameter_decoding.h"
#include "standins/host/page/entity_tag.h"

namespace webapi {

namespace http = boost::beast::http;

namespace {

// Builds the HTTP answer for a request that has been routed or refused. AnswerRequest checks the
// host the request names, then hands it to StaticAnswer or CallAnswer; refusals from either path
// or from the session go through RefusalAnswer. The functions write nothing to the connection:
// they return the message and leave the call's names and outcome in the caller's AccessRecord,
// which the session logs when it sends.
constexpr char kJsonType[] = "application/json";

// The body repeats the status line and appends the detail directly, so a detail brings its own
// separator: ": send x" with 415 gives "415 Unsupported Media Type: send x". The 11 is Beast's
// form of HTTP/1.1; for a whole request the session later replaces it with the client's version.
HttpAnswer PlainAnswer(http::status status, const std::string& detail = std::string()) {
  HttpAnswer answer(status, 11);
  answer.set(http::field::content_type, "text/plain");
  answer.body() = std::to_string(static_cast<int>(status)) + " " +
                  std::string(http::obsolete_reason(status)) + detail + "\n";
  return answer;
}

HttpAnswer JsonAnswer(http::status status, const Json::Value& content) {
  HttpAnswer answer(status, 11);
  answer.set(http::field::content_type, kJsonType);
  answer.body() = AnswerText(content);
  return answer;
}

// HTTP requires a 405 to list the permitted methods in Allow.
HttpAnswer MethodNotAllowed(const char* allowed) {
  HttpAnswer answer = PlainAnswer(http::status::method_not_allowed);
  answer.set(http::field::allow, allowed);
  return answer;
}

// Whether the browser already holds this file: an If-None-Match field names its entity tag.
bool HoldsFile(const HttpRequest& request, const StaticFile& file) {
  // The field may occur several times in one request, so each occurrence is tried until one names
  // the tag.
  auto [field, end] = request.equal_range(http::field::if_none_match);
  for (; field != end; ++field) {
    if (IfNoneMatchNames(field->value(), file.entity_tag)) return true;
  }
  return false;
}

HttpAnswer StaticAnswer(const HttpRequest& request, const StaticFile& file) {
  bool held = HoldsFile(request, file);
  HttpAnswer answer(held ? http::status::not_modified : http::status::ok, 11);
  answer.set("Content-Security-Policy",
             "default-src 'self'; base-uri 'none'; frame-ancestors 'none'; form-action 'self'");
  answer.set("X-Content-Type-Options", "nosniff");
  answer.set("Referrer-Policy", "no-referrer");
  // The browser asks again each time; the entity tag makes that ask cheap.
  answer.set(http::field::cache_control, "no-cache");
  answer.set(http::field::etag, file.entity_tag);
  if (!held) answer.set(http::field::content_type, file.content_type);
  // A 304 carries no body, and a Content-Length only when it is the full file's.
  if (held || request.method() == http::verb::head) {
    // The length is set by hand while the body stays empty. The session calls prepare_payload only
    // when no Content-Length is present, so this value is not overwritten with 0.
    answer.content_length(file.content.size());
  } else {
    answer.body() = file.content;
  }
  return answer;
}

HttpAnswer CallAnswer(const HttpRequest& request, const WorkerSetup& setup, const OwnAddresses& own,
                      AccessRecord* record) {
  // Both query and form are views into the request, which must stay alive and unchanged while they
  // are decoded.
  const std::string_view query = TargetQuery(request.target());
  const std::string_view form =
      request.method() == http::verb::post ? std::string_view(request.body()) : std::string_view();
  std::optional<CallRequest> call = DecodeCall(query, form);
  if (!call) return PlainAnswer(http::status::bad_request, ": a parameter is given more than once");
  // Filled in before the origin check, so that the log record of a call refused there still names
  // what was asked for.
  record->api = call->api;
  record->version = call->version;
  record->method = call->method;
  // The method is known only now, a POST's being in its body.
  if (ChangesState(call->method) && FromAnotherOrigin(request, own)) {
    return RefusalAnswer(Refusal::kForeignSite, record);
  }
  CallResult result = Dispatch(setup.modules, *call);
  record->outcome = result.outcome;
  // The status is 200 whatever the outcome; a failed call tells so in its JSON and in the record.
  // As the session closes the connection on any status from 400 up, such a failure does not by
  // itself end it.
  return JsonAnswer(http::status::ok, result.answer);
}

}  // namespace

// Only the two JSON refusals set record's outcome; the plain ones leave it as it was. The switch
// has no default, and kMalformed breaks out to the 400 at the end, which also serves any value
// without a case.
HttpAnswer RefusalAnswer(Refusal refusal, AccessRecord* record) {
  switch (refusal) {
    case Refusal::kMalformed:
      break;
    case Refusal::kUnauthorized: {
      CallResult denied = HostError(kAccessDenied);
      record->outcome = denied.outcome;
      HttpAnswer answer = JsonAnswer(http::status::unauthorized, denied.answer);
      // A 401 must carry a challenge naming the scheme the client is to use.
      answer.set(http::field::www_authenticate, "Bearer");
      return answer;
    }
    case Refusal::kForeignSite: {
      CallResult refused = HostError(kForeignSite);
      record->outcome = refused.outcome;
      return JsonAnswer(http::status::forbidden, refused.answer);
    }
    case Refusal::kNotFound:
      return PlainAnswer(http::status::not_found);
    case Refusal::kPageMethodNotAllowed:
      return MethodNotAllowed("GET, HEAD");
    case Refusal::kEntryMethodNotAllowed:
      return MethodNotAllowed("GET, POST");
    case Refusal::kTimedOut:
      return PlainAnswer(http::status::request_timeout);
    case Refusal::kLengthRequired:
      return PlainAnswer(http::status::length_required);
    case Refusal::kBodyTooLarge:
      return PlainAnswer(http::status::payload_too_large);
    case Refusal::kRequestLineTooLong:
      return PlainAnswer(http::status::uri_too_long);
    case Refusal::kUnsupportedMediaType:
      return PlainAnswer(http::status::unsupported_media_type,
                         ": send application/x-www-form-urlencoded");
    case Refusal::kHeadTooLarge:
      return PlainAnswer(http::status::request_header_fields_too_large);
  }
  return PlainAnswer(http::status::bad_request);
}

// The order matters: a refused target is answered first, then the host name is judged for files
// and calls alike, and only then is a file sent or a handler run. The state-changing check waits
// for CallAnswer, since it needs the decoded method.
HttpAnswer AnswerRequest(const RequestTarget& target, const HttpRequest& request,
                         const WorkerSetup& setup, std::string_view connection_address,
                         AccessRecord* record) {
  if (target.kind == RequestTarget::Kind::kRefused) return RefusalAnswer(target.refusal, record);
  const OwnAddresses own{setup.settings.address, connection_address, setup.settings.port};
  // Judged once the request is whole, with the call's own refusals (the body's size among them)
  // already given: whose it is is a matter of the answer, not of the framing.
  if (!NamesOwnHost(request, own)) return RefusalAnswer(Refusal::kForeignSite, record);
  // target.file is dereferenced only for this kind; whatever is neither refused nor a static file
  // is treated as a call.
  if (target.kind == RequestTarget::Kind::kStaticFile) return StaticAnswer(request, *target.file);
  return CallAnswer(request, setup, own, record);
}

}  // namespace webapi
