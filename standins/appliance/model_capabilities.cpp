// Answers capability questions from the model file.
#include "standins/appliance/model_capabilities.h"

#include <strings.h>

#include "standins/appliance/key_value_store.h"
#include "standins/appliance/state_paths.h"

namespace quav_sim {
namespace {

bool IsTrue(const std::string& value) {
  for (const char* word : {"1", "true", "yes", "on"}) {
    if (strcasecmp(value.c_str(), word) == 0) return true;
  }
  return false;
}

}  // namespace

bool ModelHasCapability(const StateDirectory& state, const std::string& key) {
  if (!IsValidKey(key)) return false;
  KeyValueFile capabilities;
  if (!LoadKeyValueFile(state, kModelCapabilitiesPath, WhenMissing::kFail, &capabilities)) {
    return false;
  }
  const std::string* value = capabilities.Find(key);
  return value != nullptr && IsTrue(*value);
}

}  // namespace quav_sim
