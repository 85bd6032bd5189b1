// libquavsdk: the sync server service switch, recorded in the state directory's sync server file.
#include <errno.h>
#include <unistd.h>

#include <string>

#include "platform/quavsdk.h"
#include "standins/appliance/c_boundary.h"
#include "standins/appliance/export.h"
#include "standins/appliance/key_value_store.h"
#include "standins/appliance/state_paths.h"
#include "standins/appliance/sync_server_config.h"

namespace {

int Switch(int enable, int reserved1, int reserved2) {
  using namespace quav_sim;
  if ((enable != 0 && enable != 1) || reserved1 != 0 || reserved2 != 0) {
    errno = EINVAL;
    return -1;
  }
  if (geteuid() != 0) {  // starting and stopping a service is root's
    errno = EPERM;
    return -1;
  }
  StateDirectory state;
  if (!state.Open("QUAVUISetMVX")) return -1;
  bool switched = UpdateKeyValueFile(state, kSyncServerConfigPath, WhenMissing::kFail,
                                     [enable](KeyValueFile* config, bool* changed) {
                                       // A file that does not read back as a whole is not
                                       // rewritten: the switch would lose it.
                                       int32_t ignored;
                                       if (!ReadInteger(*config, kEnabledKey, &ignored) ||
                                           !ReadInteger(*config, kStateKey, &ignored)) {
                                         return false;
                                       }
                                       // A server just started, or stopped, is not syncing.
                                       *changed = true;
                                       return config->Set(kEnabledKey, std::to_string(enable)) &&
                                              config->Set(kStateKey, "0");
                                     });
  return switched ? 0 : -1;
}

}  // namespace

extern "C" QUAV_SIM_EXPORT int QUAVUISetMVX(int enable, int reserved1, int reserved2) {
  return quav_sim::GuardedCall(
      -1, [enable, reserved1, reserved2] { return Switch(enable, reserved1, reserved2); });
}
