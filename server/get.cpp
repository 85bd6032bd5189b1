// Method "get": reads the sync server's status from the sync engine inside the privileged section.
#include <string.h>
#include <syslog.h>

#include "platform/mvx.h"
#include "server/error_codes.h"
#include "server/handlers.h"
#include "server/log_site.h"
#include "server/privileged_section.h"
#include "util/request_utils.h"

namespace {

// This file's log sites, with the line numbers that the appliance's log tooling knows.
constexpr char kSourceFile[] = "get.cpp";
constexpr LogSite kEnterSite{kSourceFile, 48};
constexpr LogSite kLeaveSite{kSourceFile, 50};
constexpr LogSite kStatusFailedSite{kSourceFile, 52};

constexpr char kMultiSourceTag[] = "MVXMULTI-SRC-SUPPORT";

// Hands the record back to the engine on every way out of the handler, exceptions included.
class StatusRelease {
 public:
  explicit StatusRelease(SvrStatus* status) : status_(status) {}
  ~StatusRelease() { mvx_svr_put_status(status_); }
  StatusRelease(const StatusRelease&) = delete;
  StatusRelease& operator=(const StatusRelease&) = delete;

 private:
  SvrStatus* status_;
};

const char* StateName(int32_t state) {
  if (state == 1) return "syncing";
  if (state == 0) return "idle";
  return "unknown";
}

}  // namespace

void GetServerV1(QUAV::APIRequest* request, QUAV::APIResponse* response) {
  SvrStatus status;
  memset(&status, 0, sizeof(status));
  StatusRelease release(&status);
  QUAV_MVX::AttrWriter writer;
  Json::Value result(Json::objectValue);

  if (request == nullptr || response == nullptr) {
    if (response != nullptr) response->SetError(kErrorBadRequest, Json::Value());
    return;
  }
  writer.init(request->GetParam("additional", Json::Value()));

  int read = 0;
  {
    const PrivilegedSection section(kEnterSite, kLeaveSite);
    read = mvx_svr_get_status(&status);
  }

  if (read < 0) {
    LogAt(LOG_ERR, kStatusFailedSite, "Fail to get MVX status");
    response->SetError(kErrorStatusUnreadable, Json::Value());
    return;
  }

  // Only a tag other than the multi-source one limits the server to one source; no tag does not.
  const bool multiClient =
      status.support_tag == nullptr || strcmp(status.support_tag, kMultiSourceTag) == 0;
  writer.Write(result, "enable", Json::Value(status.enabled != 0));
  writer.Write(result, "is_multi_client", Json::Value(multiClient));
  if (result["enable"].asBool())
    writer.Write(result, "status", Json::Value(StateName(status.state)));
  response->SetSuccess(result);
}
