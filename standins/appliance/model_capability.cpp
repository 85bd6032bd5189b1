// libquavcore: answers capability queries from the state directory's model file.
#include <strings.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/quavcore.h"
#include "standins/appliance/c_boundary.h"
#include "standins/appliance/export.h"
#include "standins/appliance/key_value_store.h"
#include "standins/appliance/state_paths.h"

namespace {

bool IsTrue(std::string_view value) {
  for (std::string_view word : {"1", "true", "yes", "on"}) {
    if (value.size() == word.size() && strncasecmp(value.data(), word.data(), word.size()) == 0) {
      return true;
    }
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
  std::optional<std::string_view> value = capabilities.Find(key);
  return value && IsTrue(*value) ? 1 : 0;
}

}  // namespace

extern "C" QUAV_SIM_EXPORT int QLIBCSupportGet(const char* key) {
  return quav_sim::GuardedCall(0, [key] { return HasCapability(key); });
}
