// The sync server's file, "/etc/config/mvx.conf": its setting ("enabled") and its multi-source
// support tag ("support_tag", absent when the server has none). Whether it syncs is the rsync
// daemon's to say (sync_transfers.h), not this file's.
#pragma once

#include <stdint.h>

#include <optional>
#include <string_view>

#include "standins/appliance/key_value/key_value_file.h"

namespace quav_sim {

inline constexpr char kEnabledKey[] = "enabled";
inline constexpr char kSupportTagKey[] = "support_tag";

// The tag of a server that accepts several source clients at once; no tag means the same.
inline constexpr char kMultiSourceTag[] = "MVXMULTI-SRC-SUPPORT";

// Parses text as a decimal 32-bit integer ("-" allowed, nothing else around it). Returns false
// (errno EBADMSG) for anything else.
bool ParseInteger(std::string_view text, int32_t* value);

// Reads key's value as ParseInteger does. Returns false (errno EBADMSG) when the entry is missing
// or holds anything else.
bool ReadInteger(const KeyValueFile& file, const char* key, int32_t* value);

// Whether a server with this support tag (nothing: none) accepts several source clients at once.
bool AcceptsSeveralClients(std::optional<std::string_view> supportTag);

}  // namespace quav_sim
