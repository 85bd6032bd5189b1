// libmvx: the sync server's status read and release: the setting and the tag from the state
// directory's sync server file, whether it syncs from the running rsync daemon.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <optional>
#include <string_view>

#include "platform/mvx.h"
#include "standins/appliance/calls/c_boundary.h"
#include "standins/appliance/calls/export.h"
#include "standins/appliance/files/state_paths.h"
#include "standins/appliance/files/state_root.h"
#include "standins/appliance/files/text_file.h"
#include "standins/appliance/key_value/key_value_store.h"
#include "standins/appliance/records/sync_server_config.h"
#include "standins/appliance/rsync/sync_transfers.h"

namespace {

int ReadStatus(SvrStatus* status) {
  using namespace quav_sim;
  if (status == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (geteuid() != 0) {  // the engine's status socket is root's only
    errno = EPERM;
    return -1;
  }
  // One open of the state directory for the call, and one open below it for each file. The files
  // are opened back to back before any is read and closed together at the end (StateFile).
  StateDirectory stateDirectory;
  if (!stateDirectory.Open("mvx_svr_get_status")) return -1;
  const StateFile configFile(stateDirectory, kSyncServerConfigPath, kReadingFlags);
  const DaemonFiles daemon(stateDirectory);
  KeyValueFile config;
  int32_t enabled = 0;
  int32_t state = 0;
  if (!LoadKeyValueFile(configFile, WhenMissing::kFail, &config) ||
      !ReadInteger(config, kEnabledKey, &enabled) ||
      !ReadSyncState(stateDirectory, daemon, &state)) {
    return -1;
  }
  char* tag = nullptr;
  if (std::optional<std::string_view> text = config.Find(kSupportTagKey)) {
    tag = strndup(text->data(), text->size());
    if (tag == nullptr) return -1;
  }
  // The record is written only once everything is read, so a failed read leaves it untouched.
  status->enabled = enabled;
  status->state = state;
  status->support_tag = tag;
  status->reserved = 0;
  return 0;
}

}  // namespace

extern "C" QUAV_SIM_EXPORT int mvx_svr_get_status(SvrStatus* status) try {
  return ReadStatus(status);
} catch (...) {
  return quav_sim::FailedByThrow(-1);
}

extern "C" QUAV_SIM_EXPORT int mvx_svr_put_status(SvrStatus* status) {
  if (status == nullptr) {
    errno = EINVAL;
    return -1;
  }
  free(const_cast<char*>(status->support_tag));
  memset(status, 0, sizeof(*status));
  return 0;
}
