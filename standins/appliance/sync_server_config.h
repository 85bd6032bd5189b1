// The sync server's file, "/etc/config/mvx.conf": its setting ("enabled"), its state ("state") and
// its multi-source support tag ("support_tag", absent when the server has none).
#pragma once

#include <stdint.h>

#include <string>

#include "standins/appliance/key_value_file.h"

namespace quav_sim {

inline constexpr char kEnabledKey[] = "enabled";
inline constexpr char kStateKey[] = "state";
inline constexpr char kSupportTagKey[] = "support_tag";

// Reads key's value as a decimal 32-bit integer ("-" allowed, nothing else around it). Returns
// false (errno EBADMSG) when the entry is missing or holds anything else.
bool ReadInteger(const KeyValueFile& file, const char* key, int32_t* value);

}  // namespace quav_sim
