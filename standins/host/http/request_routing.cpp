// Routing a request by its head.
#include "standins/host/http/request_routing.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <string>

#include "standins/host/access/access_token.h"

namespace webapi {

namespace http = boost::beast::http;

namespace {

constexpr char kEntryPath[] = "/webapi/entry.cgi";

// Compares only the media type, ignoring case, so "application/x-www-form-urlencoded;
// charset=UTF-8" passes. The character after the prefix must be ';' or the end, or a longer type
// name with the same beginning would pass too. An empty or shorter value fails the comparison
// before that index is read.
bool IsFormType(boost::beast::string_view content_type) {
  boost::beast::string_view form = "application/x-www-form-urlencoded";
  if (!boost::beast::iequals(content_type.substr(0, form.size()), form)) return false;
  return content_type.size() == form.size() || content_type[form.size()] == ';';
}

// Framing faults that the parser lets through.
bool HasFaultyFraming(const HttpRequest& head) {
  size_t hosts = head.count(http::field::host);
  // Beast gives the version as major times ten plus minor, so 11 is HTTP/1.1. An HTTP/1.0 request
  // may leave Host out, but no version may repeat it.
  if (hosts > 1 || (head.version() >= 11 && hosts == 0)) return true;
  size_t codings = head.count(http::field::transfer_encoding);
  if (codings == 0) return false;
  // The parser treats a list ending in chunked as chunked and anything else as having no body;
  // only chunked alone has a length this host can trust, and HTTP/1.0 has no transfer codings.
  return codings > 1 || head.version() < 11 ||
         !boost::beast::iequals(head[http::field::transfer_encoding], "chunked");
}

RequestTarget Refused(Refusal refusal) {
  RequestTarget target;
  target.kind = RequestTarget::Kind::kRefused;
  target.refusal = refusal;
  return target;
}

// The target only borrows file, which must outlive it.
RequestTarget StaticFileTarget(const StaticFile* file) {
  RequestTarget target;
  target.kind = RequestTarget::Kind::kStaticFile;
  target.file = file;
  return target;
}

}  // namespace

// Meant for verdicts that report a fault: kNeedMore and kComplete would also come out as
// kMalformed.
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
  return Refusal::kMalformed;
}

RequestTarget RouteRequest(const HttpRequest& head, const WorkerSetup& setup,
                           AccessRecord* record) {
  // Filled in before the first check, so that a refused request has its method and path in the
  // record too.
  record->http_method = std::string(head.method_string());
  record->path = std::string(TargetPath(head.target()));
  if (HasFaultyFraming(head)) return Refused(Refusal::kMalformed);
  const StaticFile* file = setup.page.Find(record->path);
  // Settled before the token check, which it exempts. A POST to a page file's path is no static
  // fetch: without the token it gets 401, with it 405.
  const bool static_fetch =
      file != nullptr && (head.method() == http::verb::get || head.method() == http::verb::head);
  const std::string& token = setup.settings.access_token;
  // An empty configured token turns the check off.
  if (!static_fetch && !token.empty() &&
      !TokenMatches(token, BearerToken(std::string(head[http::field::authorization])))) {
    return Refused(Refusal::kUnauthorized);
  }
  if (static_fetch) return StaticFileTarget(file);
  if (file != nullptr) return Refused(Refusal::kPageMethodNotAllowed);
  if (record->path != kEntryPath) return Refused(Refusal::kNotFound);
  if (head.method() != http::verb::get && head.method() != http::verb::post) {
    return Refused(Refusal::kEntryMethodNotAllowed);
  }
  if (head.method() == http::verb::post) {
    bool chunked = head.count(http::field::transfer_encoding) != 0;
    bool has_length = head.count(http::field::content_length) != 0;
    if (!chunked && !has_length) return Refused(Refusal::kLengthRequired);
    // Compared as text: "0" counts as empty, "00" does not. An empty body may omit its type, but a
    // type that is given must still be the form type.
    bool empty_body = !chunked && head[http::field::content_length] == "0";
    boost::beast::string_view type = head[http::field::content_type];
    if (!IsFormType(type) && !(type.empty() && empty_body)) {
      return Refused(Refusal::kUnsupportedMediaType);
    }
  }
  return RequestTarget{};  // the web-API entry
}

}  // namespace webapi
