// Starting the main job for a test and talking to its web API.
#include "tests/rsync_push/sync_target.h"

#include <json/reader.h>
#include <pwd.h>

#include <stdexcept>
#include <vector>

#include "tests/standins/host/support/http_client.h"

SyncTarget::SyncTarget(const std::vector<std::string>& prepareOptions,
                       std::chrono::milliseconds clientSilence)
    : state_(TemporaryAppliance::Contents::kPreparedByScript, prepareOptions) {
  // As scripts/run-appliance starts them: the appliance's check of the tree, the host, then the
  // daemon.
  state_.CheckTree();
  host_ = std::make_unique<HostProcess>(
      std::vector<std::string>{"--module", MVX_MODULE_PATH, "--workers", "2"},
      state_.Environment());
  daemon_ = std::make_unique<RsyncDaemon>(state_.root(), clientSilence);
  if (!Switch(true)) throw std::runtime_error("switching the sync server on failed");
}

Json::Value SyncTarget::Call(const std::string& method, const std::string& parameters) const {
  auto answer =
      HttpGet(host_->port(),
              "/webapi/entry.cgi?api=QUAV.MVX.Server&version=1&method=" + method + parameters);
  Json::Value value;
  std::string errors;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  const std::string body = answer ? answer->body() : std::string();
  if (!reader->parse(body.data(), body.data() + body.size(), &value, &errors)) {
    return Json::Value("no JSON answer: " + body);
  }
  return value;
}

std::string SyncTarget::Status() const {
  Json::Value answer = Call("get");
  if (!answer.isObject()) return answer.asString();
  if (!answer["success"].asBool()) return std::to_string(answer["error"]["code"].asInt());
  return answer["data"]["status"].asString();
}

bool SyncTarget::Switch(bool on) const {
  Json::Value answer = Call("set", on ? "&enable=true" : "&enable=false");
  return answer.isObject() && answer["success"].asBool();
}

AccountIds DataAccount() {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwnam_r("mvxdata", &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    throw std::runtime_error("there is no account mvxdata");
  }
  return AccountIds{entry.pw_uid, entry.pw_gid};
}
