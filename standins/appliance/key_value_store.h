// Loads the state directory's key=value files by their appliance path, and changes them under the
// writer lock with a crash-safe replacement.
#pragma once

#include <functional>
#include <string>

#include "standins/appliance/key_value_file.h"
#include "standins/appliance/state_root.h"

namespace quav_sim {

// Whether a file that does not exist reads as an empty file or as a failure.
enum class WhenMissing { kEmpty, kFail };

// Largest state file the simulated appliance reads.
inline constexpr size_t kMaxStateFileBytes = 1 << 20;

// Resolves platformPath in the state directory, reads and parses it into *file. Returns false
// (errno set) when the file cannot be read or does not parse, or it is missing and whenMissing is
// kFail (ENOENT). Any thread.
bool LoadKeyValueFile(const StateDirectory& state, const std::string& platformPath,
                      WhenMissing whenMissing, KeyValueFile* file);

// Changes the file at platformPath under its writer lock: loads it as LoadKeyValueFile does, lets
// change edit it (change returns false to fail with errno set, and sets *changed when it edited
// something), and replaces the file atomically when something changed. Returns false (errno set) on
// any failure, leaving the file as it was. Concurrent updates from any process or thread all land.
bool UpdateKeyValueFile(const StateDirectory& state, const std::string& platformPath,
                        WhenMissing whenMissing,
                        const std::function<bool(KeyValueFile* file, bool* changed)>& change);

}  // namespace quav_sim
