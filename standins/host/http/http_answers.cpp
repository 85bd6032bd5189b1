// Answers: refusals, head checks, static files and calls.
#include "standins/host/http/http_answers.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <set>
#include <string>

#include "standins/host/http/access_token.h"
#include "standins/host/modules/dispatch.h"
#include "standins/host/modules/host_error_codes.h"
#include "standins/host/modules/parameter_decoding.h"
#include "standins/host/page/entity_tag.h"

namespace webapi_host {

namespace http = boost::beast::http;

namespace {

constexpr char kEntryPath[] = "/webapi/entry.cgi";
constexpr char kJsonType[] = "application/json";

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

std::string PathOf(const HttpRequest& request) {
  boost::beast::string_view target = request.target();
  return std::string(target.substr(0, target.find('?')));
}

std::string QueryOf(const HttpRequest& request) {
  boost::beast::string_view target = request.target();
  size_t question = target.find('?');
  return question == boost::beast::string_view::npos ? std::string()
                                                     : std::string(target.substr(question + 1));
}

bool IsFormType(boost::beast::string_view content_type) {
  boost::beast::string_view form = "application/x-www-form-urlencoded";
  if (!boost::beast::iequals(content_type.substr(0, form.size()), form)) return false;
  return content_type.size() == form.size() || content_type[form.size()] == ';';
}

bool IsStaticFetch(const HttpRequest& head, const ServiceContext& context) {
  return (head.method() == http::verb::get || head.method() == http::verb::head) &&
         context.page.Find(PathOf(head)) != nullptr;
}

// Framing faults that the parser lets through.
bool HasFaultyFraming(const HttpRequest& head) {
  size_t hosts = head.count(http::field::host);
  if (hosts > 1 || (head.version() >= 11 && hosts == 0)) return true;
  size_t codings = head.count(http::field::transfer_encoding);
  if (codings == 0) return false;
  // The parser treats a list ending in chunked as chunked and anything else as having no body;
  // only chunked alone has a length this host can trust, and HTTP/1.0 has no transfer codings.
  return codings > 1 || head.version() < 11 ||
         !boost::beast::iequals(head[http::field::transfer_encoding], "chunked");
}

HttpAnswer Unauthorized(AccessRecord* record) {
  CallResult denied = HostError(kAccessDenied);
  record->outcome = denied.outcome;
  HttpAnswer answer = JsonAnswer(http::status::unauthorized, denied.answer);
  answer.set(http::field::www_authenticate, "Bearer");
  return answer;
}

// Whether the browser already holds this file: an If-None-Match field names its entity tag.
bool HoldsFile(const HttpRequest& request, const StaticFile& file) {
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
    answer.content_length(file.content.size());
  } else {
    answer.body() = file.content;
  }
  return answer;
}

HttpAnswer CallAnswer(const HttpRequest& request, const ServiceContext& context,
                      AccessRecord* record) {
  std::vector<RawParameter> fields = DecodeForm(QueryOf(request));
  if (request.method() == http::verb::post) {
    std::vector<RawParameter> form = DecodeForm(request.body());
    fields.insert(fields.end(), form.begin(), form.end());
  }
  CallRequest call;
  std::set<std::string> seen;
  for (RawParameter& field : fields) {
    if (!seen.insert(field.first).second) {
      return PlainAnswer(http::status::bad_request, ": a parameter is given more than once");
    }
    if (field.first == "api") {
      call.api = std::move(field.second);
    } else if (field.first == "version") {
      call.version = std::move(field.second);
    } else if (field.first == "method") {
      call.method = std::move(field.second);
    } else {
      call.parameters.push_back(std::move(field));
    }
  }
  record->api = call.api;
  record->version = call.version;
  record->method = call.method;
  CallResult result = Dispatch(context.modules, call);
  record->outcome = result.outcome;
  return JsonAnswer(http::status::ok, result.answer);
}

}  // namespace

Refusal RefusalFor(HeadVerdict verdict) {
  switch (verdict) {
    case HeadVerdict::kRequestLineTooLong:
      return Refusal::kRequestLineTooLong;
    case HeadVerdict::kHeadTooLarge:
      return Refusal::kHeadTooLarge;
    default:
      return Refusal::kMalformed;
  }
}

Refusal RefusalFor(const boost::beast::error_code& parse_error) {
  if (parse_error == http::error::body_limit) return Refusal::kBodyTooLarge;
  if (parse_error == http::error::header_limit) return Refusal::kHeadTooLarge;
  return Refusal::kMalformed;
}

HttpAnswer RefusalAnswer(Refusal refusal) {
  switch (refusal) {
    case Refusal::kRequestLineTooLong:
      return PlainAnswer(http::status::uri_too_long);
    case Refusal::kHeadTooLarge:
      return PlainAnswer(http::status::request_header_fields_too_large);
    case Refusal::kBodyTooLarge:
      return PlainAnswer(http::status::payload_too_large);
    case Refusal::kTimedOut:
      return PlainAnswer(http::status::request_timeout);
    case Refusal::kMalformed:
      break;
  }
  return PlainAnswer(http::status::bad_request);
}

std::optional<HttpAnswer> CheckHead(const HttpRequest& head, const ServiceContext& context,
                                    AccessRecord* record) {
  record->http_method = std::string(head.method_string());
  record->path = PathOf(head);
  if (HasFaultyFraming(head)) return PlainAnswer(http::status::bad_request);
  bool static_fetch = IsStaticFetch(head, context);
  const std::string& token = context.settings.access_token;
  if (!static_fetch && !token.empty() &&
      !TokenMatches(token, BearerToken(std::string(head[http::field::authorization])))) {
    return Unauthorized(record);
  }
  if (static_fetch) return std::nullopt;
  if (context.page.Find(record->path) != nullptr) {
    HttpAnswer answer = PlainAnswer(http::status::method_not_allowed);
    answer.set(http::field::allow, "GET, HEAD");
    return answer;
  }
  if (record->path != kEntryPath) return PlainAnswer(http::status::not_found);
  if (head.method() != http::verb::get && head.method() != http::verb::post) {
    HttpAnswer answer = PlainAnswer(http::status::method_not_allowed);
    answer.set(http::field::allow, "GET, POST");
    return answer;
  }
  if (head.method() == http::verb::post) {
    bool chunked = head.count(http::field::transfer_encoding) != 0;
    bool has_length = head.count(http::field::content_length) != 0;
    if (!chunked && !has_length) return PlainAnswer(http::status::length_required);
    bool empty_body = !chunked && head[http::field::content_length] == "0";
    boost::beast::string_view type = head[http::field::content_type];
    if (!IsFormType(type) && !(type.empty() && empty_body)) {
      return PlainAnswer(http::status::unsupported_media_type,
                         ": send application/x-www-form-urlencoded");
    }
  }
  return std::nullopt;
}

HttpAnswer AnswerRequest(const HttpRequest& request, const ServiceContext& context,
                         AccessRecord* record) {
  const StaticFile* file = context.page.Find(record->path);
  if (file != nullptr) return StaticAnswer(request, *file);
  return CallAnswer(request, context, record);
}

}  // namespace webapi_host
