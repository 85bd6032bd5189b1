// The model's capabilities, "/etc/config/model.conf": one "<capability>=<value>" line each.
#pragma once

#include <string>

namespace quav_sim {

// Whether the model has the capability: its line's value is 1, true, yes or on (any case). False
// for an invalid key, a missing line, a missing or unparsable file. Any thread.
bool ModelHasCapability(const std::string& key);

}  // namespace quav_sim
