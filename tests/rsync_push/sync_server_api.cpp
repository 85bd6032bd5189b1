// A GET of the web API's entry point, its body parsed as JSON.
#include "tests/rsync_push/sync_server_api.h"

#include <json/reader.h>

#include <memory>

#include "tests/standins/host/support/http_client.h"

// The parameters are appended as they stand, so the caller supplies the leading ampersand and any
// escaping.
Json::Value CallSyncServer(int port, const std::string& method, const std::string& parameters) {
  auto answer = HttpGet(
      port, "/webapi/entry.cgi?api=QUAV.MVX.Server&version=1&method=" + method + parameters);
  Json::Value value;
  std::string errors;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // No answer at all becomes an empty body, which fails to parse and so takes the same path as a
  // body that is not JSON.
  const std::string body = answer ? answer->body() : std::string();
  if (!reader->parse(body.data(), body.data() + body.size(), &value, &errors)) {
    return Json::Value("no JSON answer: " + body);
  }
  return value;
}

std::string SyncServerStatus(int port) {
  Json::Value answer = CallSyncServer(port, "get");
  // The text that CallSyncServer returns in place of JSON is passed on as the status, so a failed
  // comparison shows it.
  if (!answer.isObject()) return answer.asString();
  if (!answer["success"].asBool()) return std::to_string(answer["error"]["code"].asInt());
  return answer["data"]["status"].asString();
}

bool SwitchSyncServer(int port, bool on) {
  Json::Value answer = CallSyncServer(port, "set", on ? "&enable=true" : "&enable=false");
  return answer.isObject() && answer["success"].asBool();
}
