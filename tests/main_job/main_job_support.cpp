// Clients, answers and state checks of the main-job tests.
#include "tests/main_job/main_job_support.h"

#include <dirent.h>
#include <json/reader.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "standins/appliance/rsync/rsync_module.h"
#include "tests/support/file_text.h"

namespace {

// A key=value file as the appliance writes it; false when a line is neither a comment nor an entry,
// or a key repeats.
bool ParseKeyValues(const std::string& text, std::map<std::string, std::string>* entries) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The first '=' splits the line: "a=b=c" gives key "a" and value "b=c", "a=" an empty value,
    // and "=b" fails for want of a key.
    const size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0) return false;
    if (!entries->emplace(line.substr(0, equals), line.substr(equals + 1)).second) return false;
  }
  // getline also accepts a last line without its newline, so this check is what catches a file cut
  // short there; empty text fails too.
  return !text.empty() && text.back() == '\n';
}

}  // namespace

// One connection serves successive calls, opened on first need and dropped after a failed call or
// an answer that ends keep-alive; the failed call itself is not retried. The parameters are
// appended as they stand, so they need their own leading '&'.
std::optional<TestAnswer> MvxClient::Call(const std::string& method,
                                          const std::string& parameters) {
  const std::string target =
      "/webapi/entry.cgi?api=QUAV.MVX.Server&version=1&method=" + method + parameters;
  if (connection_ == nullptr) connection_ = std::make_unique<TestConnection>(port_);
  std::optional<TestAnswer> answer = connection_->Send("GET", target);
  if (!answer || !answer->keep_alive()) connection_.reset();
  return answer;
}

// Any departure from the expected form yields a null value. The content type must match exactly,
// so "application/json; charset=utf-8" is turned down.
Json::Value WellFormedAnswer(const std::optional<TestAnswer>& answer) {
  if (!answer || answer->result_int() != 200 ||
      (*answer)[boost::beast::http::field::content_type] != "application/json") {
    return Json::Value();
  }
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  const std::string& body = answer->body();
  Json::Value parsed;
  std::string errors;
  if (!reader->parse(body.data(), body.data() + body.size(), &parsed, &errors) ||
      !parsed.isObject() || !parsed["success"].isBool()) {
    return Json::Value();
  }
  // A success needs only the presence of "data", whatever its type; a failure needs an integer
  // error code.
  const bool shaped =
      parsed["success"].asBool() ? parsed.isMember("data") : parsed["error"]["code"].isInt();
  return shaped ? parsed : Json::Value();
}

long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // stol skips the leading blanks and stops at the unit, so "VmRSS:    5120 kB" gives 5120.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

std::vector<std::string> TemporaryFiles(const std::string& stateRoot) {
  static const std::regex kTemporary(
      R"(\.(mvx\.conf|volume\.map|rsyncd\.mvx\.conf)\.[A-Za-z0-9]{6})");
  std::vector<std::string> found;
  for (const char* directory : {"/etc", "/etc/config", "/etc/config/service_map"}) {
    DIR* entries = opendir((stateRoot + directory).c_str());
    if (entries == nullptr) continue;
    while (const dirent* entry = readdir(entries)) {
      // The whole name must match: ".mvx.conf.a1B2c3" counts as a temporary, the finished
      // "mvx.conf" does not.
      if (std::regex_match(entry->d_name, kTemporary)) {
        found.push_back(std::string(directory) + "/" + entry->d_name);
      }
    }
    closedir(entries);
  }
  return found;
}

std::string StateProblem(const std::string& stateRoot) {
  std::map<std::string, std::string> server;
  if (!ParseKeyValues(FileText(stateRoot + "/etc/config/mvx.conf"), &server)) {
    return "mvx.conf does not parse";
  }
  const std::map<std::string, std::string> on = {{"enabled", "1"},
                                                 {"support_tag", "MVXMULTI-SRC-SUPPORT"}};
  std::map<std::string, std::string> off = on;
  off["enabled"] = "0";
  // Whole maps are compared, so an extra or missing key fails as a wrong value does.
  if (server != on && server != off) return "mvx.conf holds neither the old nor the new state";
  // The rsync daemon's module: whole, and never offered while the server file says off.
  const std::string module = FileText(stateRoot + "/etc/rsyncd.mvx.conf");
  // A module header without the strict modes line is not taken as offered; the text must then
  // equal the withdrawn form exactly, or it is reported.
  const bool offered = module.find("\n[mvx]\n") != std::string::npos &&
                       module.find("\tstrict modes = yes\n") != std::string::npos;
  if (!offered && module != quav_sim::RenderWithdrawnRsyncModule()) {
    return "rsyncd.mvx.conf holds neither the module nor its withdrawal";
  }
  // Only this pairing is an error: a withdrawn module while the server is on passes.
  if (offered && server == off) return "the rsync module is offered while mvx.conf says off";

  std::map<std::string, std::string> map;
  if (!ParseKeyValues(FileText(stateRoot + "/etc/config/service_map/volume.map"), &map)) {
    return "volume.map does not parse";
  }
  const std::map<std::string, std::string> unregistered = {{"Ravlo", "DataVol1"}};
  std::map<std::string, std::string> registered = unregistered;
  registered["mvx"] = "DataVol1";
  // Either map passes whatever "enabled" says, since the two files are not compared.
  if (map != unregistered && map != registered) return "volume.map holds an unexpected map";
  return std::string();
}
