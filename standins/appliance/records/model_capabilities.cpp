// Answers capability questions from the model file.
#include "standins/appliance/records/model_capabilities.h"

#include <strings.h>

#include <optional>
#include <string>
#include <string_view>

#include "standins/appliance/files/state_paths.h"
#include "standins/appliance/key_value/key_value_store.h"

namespace quav_sim {
namespace {

bool IsTrue(std::string_view value) {
  for (std::string_view word : {"1", "true", "yes", "on"}) {
    if (value.size() == word.size() && strncasecmp(value.data(), word.data(), word.size()) == 0) {
      return true;
    }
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
  std::optional<std::string_view> value = capabilities.Find(key);
  return value && IsTrue(*value);
}

}  // namespace quav_sim
