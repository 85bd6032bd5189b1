// The simulated appliance's state directory, opened once per platform call, with the call's fault
// marker, the tester's directory and the files and directories of the state, reached from it.
#pragma once

#include <string>

#include "standins/system/unique_fd.h"

namespace quav_sim {

// The environment variable that names the state directory.
inline constexpr char kStateRootVariable[] = "QUAV_SIM_ROOT";

// The state directory of one platform call. The call opens it once and reaches its fault marker
// and every file it uses from this one descriptor, so all of them lie in the same tree even if
// QUAV_SIM_ROOT or the tree's name changes meanwhile. No symbolic link below it is followed: where
// the kernel resolves a path beneath a directory (openat2(2) with RESOLVE_NO_SYMLINKS, Linux 5.6
// and later) one call reaches a file, and a link anywhere on the way fails it (ELOOP); elsewhere
// the walk goes down one component at a time with O_NOFOLLOW, with the same outcomes. Not shared
// between threads.
class StateDirectory {
 public:
  // Opens the directory named by QUAV_SIM_ROOT, read anew at every call, for the platform call
  // named call; the directory may itself be reached through symbolic links (its name is the
  // operator's choice). Returns false with errno ENOENT or ENOTDIR when the variable is unset,
  // empty or names no directory, and with errno EIO when a tester has made the call fail: root
  // ignores the permission bits that would otherwise make writes fail, so a file of any type at
  // "sim/fail/<call>" of the directory does. Looks at the tester's directory once, for the fault
  // marker and for SimulationDirectory(): a state without one costs a single lookup.
  bool Open(const char* call);

  // Opens the directory that holds the last component of an appliance path inside the state
  // directory and sets *name to that component: "/etc/config/mvx.conf" and "etc/config/mvx.conf"
  // both give the state directory's etc/config and "mvx.conf". No symbolic link on the way is
  // followed, so whoever may write a directory of the tree cannot send the caller elsewhere by
  // swapping an entry for a link.
  // Returns false with errno EINVAL for an empty path, one that ends in "/" or "." or has a ".."
  // component; ENOENT when a directory on the way is missing, ENOTDIR when one is no directory,
  // ELOOP when one is a symbolic link. *missingOnTheWay, when given, tells a directory missing on
  // the way from every other failure. Call after a successful Open.
  bool OpenDirectoryOf(const std::string& platformPath, standin::UniqueFd* directory,
                       std::string* name, bool* missingOnTheWay = nullptr) const;

  // Opens the file at an appliance path (as OpenDirectoryOf takes it) with flags (O_NOFOLLOW and
  // O_CLOEXEC added) into *file, following no symbolic link on the way nor at the end: a link at
  // the end fails with ELOOP, unless flags hold O_PATH, which opens the link itself. Returns false
  // (errno set) as OpenDirectoryOf does and as openat(2) does for the last component: ENOENT
  // alike when the file or a directory on the way is missing. Call after a successful Open.
  bool OpenFile(const char* platformPath, int flags, standin::UniqueFd* file) const;

  // The tester's directory (kSimulationDirectoryPath) as Open found it: an O_PATH descriptor of
  // it, or -1 with errno ENOENT when it is missing, and with the errno of its open otherwise
  // (ELOOP for a link, ENOTDIR for no directory). A missing one holds no tester's file; one that
  // cannot be opened makes reading them fail. Call after a successful Open.
  int SimulationDirectory() const;

  // The directory's name as QUAV_SIM_ROOT gave it at Open, without trailing slashes, for whoever
  // must name a path inside it to another program (the rsync daemon). Call after a successful Open.
  const std::string& path() const { return path_; }

 private:
  standin::UniqueFd root_;
  std::string path_;
  standin::UniqueFd simulation_;
  int simulationError_ = 0;  // why simulation_ is not open
};

// A file of the state directory opened ahead of its use: its descriptor, or the errno of the open
// that failed, for whoever looks at it later. A call that reads several files opens them back to
// back before it reads any: the kernel's open path then stays warm in the processor's caches from
// one open to the next, which costs markedly less than opens between reads and closes
// (status_read_bench measures it). Not shared between threads.
class StateFile {
 public:
  // Opens the file at an appliance path as StateDirectory::OpenFile does.
  StateFile(const StateDirectory& state, const char* platformPath, int flags);

  // The descriptor, or -1 with errno set to what its open met (ENOENT alike for a missing file
  // and a missing directory on the way).
  int Get() const;

 private:
  standin::UniqueFd descriptor_;
  int error_ = 0;
};

}  // namespace quav_sim
