// The web-API error codes the handlers set, each with null data; the host shows the client its own
// text for them. The typed readers' codes, 114 (a parameter absent or null) and 401 (a parameter of
// the wrong JSON type), are the readers': kParamMissing and kParamWrongType in
// util/request_utils.h.
#pragma once

// Either handler: the request or the response is missing (set only when there is a response).
inline constexpr int kErrorBadRequest = 101;
// "set": the switch of the sync server failed.
inline constexpr int kErrorSwitchFailed = 600;
// "get": the sync server's status could not be read.
inline constexpr int kErrorStatusUnreadable = 601;
// "set": switching on while the rsync daemon is not running.
inline constexpr int kErrorRsyncNotRunning = 602;
// "set", on models with the capability "support_usb_volume": the service-to-volume map step.
inline constexpr int kErrorVolumeLookupFailed = 605;  // the network-backup service's volume lookup
inline constexpr int kErrorVolumeNotFound = 606;      // that lookup found no volume
inline constexpr int kErrorVolumeParseFailed = 607;   // the volume path did not parse
inline constexpr int kErrorRegisterFailed = 608;      // registering the sync service's entry
inline constexpr int kErrorUnregisterFailed = 609;    // removing the sync service's entry
