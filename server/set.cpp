// Method "set": switches the sync server inside the privileged section, then keeps the sync
// service's entry in the service-to-volume map in step with the network-backup service's volume.
#include <string.h>
#include <syslog.h>

#include "platform/quavcore.h"
#include "platform/quavsdk.h"
#include "platform/quavservice.h"
#include "server/handlers.h"
#include "server/privileged_section.h"
#include "util/request_utils.h"

namespace {

// Log lines carry this file's name and fixed line numbers that the appliance's log tooling knows.
constexpr char kSourceFile[] = "set.cpp";
constexpr int kEnterLine = 44;
constexpr int kLeaveLine = 46;
constexpr int kUnregisterFailedLine = 49;
constexpr int kVolumeLookupFailedLine = 55;
constexpr int kVolumeNotFoundLine = 59;
constexpr int kVolumeParseFailedLine = 67;
constexpr int kRegisterFailedLine = 74;

constexpr int kErrorBadRequest = 101;
constexpr int kErrorSwitchFailed = 600;
constexpr int kErrorRsyncNotRunning = 602;
constexpr int kErrorVolumeLookupFailed = 605;
constexpr int kErrorVolumeNotFound = 606;
constexpr int kErrorVolumeParseFailed = 607;
constexpr int kErrorRegisterFailed = 608;
constexpr int kErrorUnregisterFailed = 609;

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
      syslog(LOG_ERR, "%s:%d Fail to unregister service map of [%s]", kSourceFile,
             kUnregisterFailedLine, kSyncService);
      return kErrorUnregisterFailed;
    }
    return 0;
  }

  const int found = QUAVShareServiceVolumeGetbyLink(kBackupService, volumePath, kVolumePathSize);
  if (found < 0) {
    syslog(LOG_ERR, "%s:%d Fail to get service volume settings.", kSourceFile,
           kVolumeLookupFailedLine);
    return kErrorVolumeLookupFailed;
  }
  if (found == 0) {
    syslog(LOG_ERR, "%s:%d Volume of ravlo not found", kSourceFile, kVolumeNotFoundLine);
    return kErrorVolumeNotFound;
  }
  // The path is logged and parsed as text: never read past the buffer, whatever the lookup wrote.
  volumePath[kVolumePathSize - 1] = '\0';

  VolumePathInfo info;
  memset(&info, 0, sizeof(info));
  if (VolumePathParseEx(volumePath, &info) < 0) {
    syslog(LOG_ERR, "%s:%d Fail to parse volume path from [%s]", kSourceFile,
           kVolumeParseFailedLine, volumePath);
    return kErrorVolumeParseFailed;
  }
  if ((info.flags & kRegisterVolumeFlag) != 0 &&
      QUAVServiceVolumeRegister(kSyncService, &info, 0) < 0) {
    syslog(LOG_ERR, "%s:%d Fail to register service map of [%s]", kSourceFile, kRegisterFailedLine,
           kSyncService);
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

  const SavedIds saved = ENTERCriticalSection(kSourceFile, kEnterLine);
  const int switched = QUAVUISetMVX(enable ? 1 : 0, 0, 0);
  LEAVECriticalSection(saved, kSourceFile, kLeaveLine);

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
