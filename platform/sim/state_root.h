// Locates the simulated appliance's state directory and maps the appliance's paths into it.
#pragma once

#include <string>

namespace quav_sim {

// The environment variable that names the state directory.
inline constexpr char kStateRootVariable[] = "QUAV_SIM_ROOT";

// Sets *root to the directory named by QUAV_SIM_ROOT, read anew on every call. Returns false (errno
// ENOENT or ENOTDIR) when the variable is unset, empty or names no directory. Any thread.
bool FindStateRoot(std::string* root);

// Maps an appliance path to its place in the state directory: "/var/run/rsyncd.pid" and
// "var/run/rsyncd.pid" both become "$QUAV_SIM_ROOT/var/run/rsyncd.pid". Returns false with errno
// EINVAL for an empty path or one with a ".." component (it could leave the state directory), and
// as FindStateRoot does when there is no state directory. Touches no file. Any thread.
bool ResolvePlatformPath(const std::string& platformPath, std::string* resolved);

}  // namespace quav_sim
