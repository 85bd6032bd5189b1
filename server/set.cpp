// Method "set": switches the sync server inside the privileged section, then keeps the sync
// service's entry in the service-to-volume map in step with the network-backup service's volume.
#include <string.h>
#include <syslog.h>

#include "platform/quavcore.h"
#include "platform/quavsdk.h"
#include "platform/quavservice.h"
#include "server/error_codes.h"
#include "server/handlers.h"
#include "server/log_site.h"
#include "server/privileged_section.h"
#include "util/request_utils.h"

namespace {

// This file's log sites, with the line numbers that the appliance's log tooling knows.
constexpr char kSourceFile[] = "set.cpp";
constexpr LogSite kEnterSite{kSourceFile, 44};
constexpr LogSite kLeaveSite{kSourceFile, 46};
constexpr LogSite kUnregisterFailedSite{kSourceFile, 49};
constexpr LogSite kVolumeLookupFailedSite{kSourceFile, 55};
constexpr LogSite kVolumeNotFoundSite{kSourceFile, 59};
constexpr LogSite kVolumeParseFailedSite{kSourceFile, 67};
constexpr LogSite kRegisterFailedSite{kSourceFile, 74};

constexpr char kRsyncPidFile[] = "/var/run/rsyncd.pid";
constexpr char kUsbVolumeCapability[] = "support_usb_volume";
constexpr char kSyncService[] = "mvx";
constexpr char kBackupService[] = "Ravlo";
constexpr int kVolumePathSize = 512;
constexpr uint32_t kRegisterVolumeFlag = 0x4;

// Brings the map in step with the new setting. Returns 0, or the error code to answer with; the
// failure has been logged.
int UpdateServiceVolumeMap(bool enable, char (&volumePath)[kVolumePathSize]) {
  if (QLIBCSupportGet(kUsbVolumeCapability) == 0) return 0;

  if (!enable) {
    if (QUAVServiceVolumeUnregister(kSyncService, 0) < 0) {
      LogAt(LOG_ERR, kUnregisterFailedSite, "Fail to unregister service map of [%s]", kSyncService);
      return kErrorUnregisterFailed;
    }
    return 0;
  }

  const int found = QUAVShareServiceVolumeGetbyLink(kBackupService, volumePath, kVolumePathSize);
  if (found < 0) {
    LogAt(LOG_ERR, kVolumeLookupFailedSite, "Fail to get service volume settings.");
    return kErrorVolumeLookupFailed;
  }
  if (found == 0) {
    LogAt(LOG_ERR, kVolumeNotFoundSite, "Volume of ravlo not found");
    return kErrorVolumeNotFound;
  }
  // The path is logged and parsed as text: never read past the buffer, whatever the lookup wrote.
  volumePath[kVolumePathSize - 1] = '\0';

  VolumePathInfo info;
  memset(&info, 0, sizeof(info));
  if (VolumePathParseEx(volumePath, &info) < 0) {
    LogAt(LOG_ERR, kVolumeParseFailedSite, "Fail to parse volume path from [%s]", volumePath);
    return kErrorVolumeParseFailed;
  }
  if ((info.flags & kRegisterVolumeFlag) != 0 &&
      QUAVServiceVolumeRegister(kSyncService, &info, 0) < 0) {
    LogAt(LOG_ERR, kRegisterFailedSite, "Fail to register service map of [%s]", kSyncService);
    return kErrorRegisterFailed;
  }
  return 0;
}

}  // namespace

void SetServerV1(QUAV::APIRequest* request, QUAV::APIResponse* response) {
  char volumePath[kVolumePathSize];
  memset(volumePath, 0, sizeof(volumePath));
  bool enable = false;

  if (request == nullptr || response == nullptr) {
    if (response != nullptr) response->SetError(kErrorBadRequest, Json::Value());
    return;
  }
  if (QUAV_MVX::IsFail(*response,
                       QUAV_MVX::GetParam(enable, request->GetParam("enable", Json::Value())))) {
    return;
  }
  // Switching off never needs the daemon, so it is asked only when switching on.
  if (enable && QLIBCProcAliveByPidFile(kRsyncPidFile) == 0) {
    response->SetError(kErrorRsyncNotRunning, Json::Value());
    return;
  }

  int switched = 0;
  {
    const PrivilegedSection section(kEnterSite, kLeaveSite);
    switched = QUAVUISetMVX(enable ? 1 : 0, 0, 0);
  }

  // The map follows the setting even when the switch failed; its error wins over the switch's.
  const int mapError = UpdateServiceVolumeMap(enable, volumePath);
  if (mapError != 0) {
    response->SetError(mapError, Json::Value());
    return;
  }
  if (switched < 0) {
    response->SetError(kErrorSwitchFailed, Json::Value());
    return;
  }
  response->SetSuccess(Json::Value());
}
