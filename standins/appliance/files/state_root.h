// The simulated appliance's state directory, opened once per platform call, with the call's fault
// marker and the directories of its files, reached from it.
#pragma once

#include <string>

#include "standins/system/unique_fd.h"

namespace quav_sim {

// The environment variable that names the state directory.
inline constexpr char kStateRootVariable[] = "QUAV_SIM_ROOT";

// The state directory of one platform call. The call opens it once and reaches its fault marker
// and every file it uses from this one descriptor, so all of them lie in the same tree even if
// QUAV_SIM_ROOT or the tree's name changes meanwhile. Not shared between threads.
class StateDirectory {
 public:
  // Opens the directory named by QUAV_SIM_ROOT, read anew at every call, for the platform call
  // named call; the directory may itself be reached through symbolic links (its name is the
  // operator's choice). Returns false with errno ENOENT or ENOTDIR when the variable is unset,
  // empty or names no directory, and with errno EIO when a tester has made the call fail: root
  // ignores the permission bits that would otherwise make writes fail, so a file of any type at
  // "sim/fail/<call>" of the directory does.
  bool Open(const char* call);

  // Opens the directory that holds the last component of an appliance path inside the state
  // directory and sets *name to that component: "/etc/config/mvx.conf" and "etc/config/mvx.conf"
  // both give the state directory's etc/config and "mvx.conf". The walk goes down one component at
  // a time and follows no symbolic link, so whoever may write a directory of the tree cannot send
  // the caller elsewhere by swapping an entry for a link.
  // Returns false with errno EINVAL for an empty path, one that ends in "/" or has a ".."
  // component; ENOENT when a directory on the way is missing, ENOTDIR when one is no directory,
  // ELOOP when one is a symbolic link. *missingOnTheWay, when given, tells a directory missing on
  // the way from every other failure. Call after a successful Open.
  bool OpenDirectoryOf(const std::string& platformPath, standin::UniqueFd* directory,
                       std::string* name, bool* missingOnTheWay = nullptr) const;

  // The directory's name as QUAV_SIM_ROOT gave it at Open, without trailing slashes, for whoever
  // must name a path inside it to another program (the rsync daemon). Call after a successful Open.
  const std::string& path() const { return path_; }

 private:
  standin::UniqueFd root_;
  std::string path_;
};

}  // namespace quav_sim
