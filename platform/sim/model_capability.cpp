// libquavcore: answers capability queries from the state directory's model file.
#include <strings.h>

#include <string>

#include "platform/quavcore.h"
#include "platform/sim/c_boundary.h"
#include "platform/sim/export.h"
#include "platform/sim/fault_injection.h"
#include "platform/sim/key_value_store.h"
#include "platform/sim/state_paths.h"

namespace {

// Case is ignored but the whole word must match: "YES" is true, while "2", "y" and an empty value
// are false.
bool IsTrue(const std::string& value) {
  for (const char* word : {"1", "true", "yes", "on"}) {
    if (strcasecmp(value.c_str(), word) == 0) return true;
  }
  return false;
}

// An invalid key, an injected fault, an unloadable file, an absent key and a value that is not
// true all give 0, so callers cannot tell them apart. The null test comes first because IsValidKey
// and Find receive the key after it.
int HasCapability(const char* key) {
  using namespace quav_sim;
  if (key == nullptr || !IsValidKey(key) || FaultInjected("QLIBCSupportGet")) return 0;
  KeyValueFile capabilities;
  if (!LoadKeyValueFile(kModelCapabilitiesPath, WhenMissing::kFail, &capabilities)) return 0;
  const std::string* value = capabilities.Find(key);
  return value != nullptr && IsTrue(*value) ? 1 : 0;
}

}  // namespace

extern "C" QUAV_SIM_EXPORT int QLIBCSupportGet(const char* key) {
  return quav_sim::GuardedCall(0, [key] { return HasCapability(key); });
}
