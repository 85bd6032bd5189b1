// libquavcore: answers capability queries from the state directory's model file.
#include <strings.h>

#include <string>

#include "platform/quavcore.h"
#include "standins/appliance/c_boundary.h"
#include "standins/appliance/export.h"
#include "standins/appliance/key_value_store.h"
#include "standins/appliance/state_paths.h"

namespace {

bool IsTrue(const std::string& value) {
  for (const char* word : {"1", "true", "yes", "on"}) {
    if (strcasecmp(value.c_str(), word) == 0) return true;
  }
  return false;
}

int HasCapability(const char* key) {
  using namespace quav_sim;
  StateDirectory state;
  if (key == nullptr || !IsValidKey(key) || !state.Open("QLIBCSupportGet")) {
    return 0;
  }
  KeyValueFile capabilities;
  if (!LoadKeyValueFile(state, kModelCapabilitiesPath, WhenMissing::kFail, &capabilities)) {
    return 0;
  }
  const std::string* value = capabilities.Find(key);
  return value != nullptr && IsTrue(*value) ? 1 : 0;
}

}  // namespace

extern "C" QUAV_SIM_EXPORT int QLIBCSupportGet(const char* key) {
  return quav_sim::GuardedCall(0, [key] { return HasCapability(key); });
}
