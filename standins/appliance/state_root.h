// Locates the simulated appliance's state directory and opens the directories of its files.
#pragma once

#include <string>

#include "standins/appliance/unique_fd.h"

namespace quav_sim {

// The environment variable that names the state directory.
inline constexpr char kStateRootVariable[] = "QUAV_SIM_ROOT";

// Sets *root to the directory named by QUAV_SIM_ROOT, read anew on every call. Returns false (errno
// ENOENT or ENOTDIR) when the variable is unset, empty or names no directory. Any thread.
bool FindStateRoot(std::string* root);

// Opens the directory that holds the last component of an appliance path inside the state
// directory and sets *name to that component: "/etc/config/mvx.conf" and "etc/config/mvx.conf" both
// give the state directory's etc/config and "mvx.conf". The walk goes down one component at a time
// from the state directory and follows no symbolic link, so whoever may write a directory of the
// tree cannot send the caller elsewhere by swapping an entry for a link; the state directory itself
// may be reached through links (its name is the operator's choice).
// Returns false with errno EINVAL for an empty path, one that ends in "/" or has a ".." component;
// ENOENT when a directory on the way is missing, ENOTDIR when one is no directory, ELOOP when one
// is a symbolic link; as FindStateRoot when there is no state directory. *missingOnTheWay, when
// given, tells a directory missing below the state directory from every other failure. Any thread.
bool OpenDirectoryOf(const std::string& platformPath, UniqueFd* directory, std::string* name,
                     bool* missingOnTheWay = nullptr);

}  // namespace quav_sim
