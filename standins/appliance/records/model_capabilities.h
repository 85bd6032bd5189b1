// The model's capabilities, "/etc/config/model.conf": one "<capability>=<value>" line each.
#pragma once

#include <string>

#include "standins/appliance/files/state_root.h"

namespace quav_sim {

// Whether the model of the state directory has the capability: its line's value is 1, true, yes or
// on (any case). False for an invalid key, a missing line, a missing or unparsable file. Any
// thread.
bool ModelHasCapability(const StateDirectory& state, const std::string& key);

}  // namespace quav_sim
