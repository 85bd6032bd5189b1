// Account lookup, the effective-id switch and the hand-over of the state tree.
#include "host/server/run_as_account.h"

#include <ftw.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace webapi_host {

namespace {

// Lets a root process work under an unprivileged account. LookUpAccount resolves a name to ids,
// which AdoptAccountIds takes on as the effective ids and HandTreeToAccount gives to a directory
// tree as its owner. The last two do nothing unless the effective uid is 0. The tree walk passes
// its ids and error through file-level variables, so two walks must not run at the same time.
std::runtime_error CallFailed(const std::string& call) {
  return std::runtime_error(call + " failed: " + std::strerror(errno));
}

// nftw takes a plain function, so the target ids travel in these.
uid_t tree_uid = 0;
gid_t tree_gid = 0;
int tree_errno = 0;

// A nonzero return stops nftw at the first failure; entries changed before it keep their new
// owner. lchown changes a symbolic link itself, not its target.
int ChownEntry(const char* path, const struct stat*, int, struct FTW*) {
  if (lchown(path, tree_uid, tree_gid) != 0) {
    tree_errno = errno;
    return 1;
  }
  return 0;
}

}  // namespace

RunAsAccount LookUpAccount(const std::string& name) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it has no limit to suggest, hence the fallback size.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  int error = getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
  // getpwnam_r reports an unknown name as success with a null result, so both must be tested.
  if (error != 0 || found == nullptr) {
    throw std::runtime_error("no such account: " + name);
  }
  if (found->pw_uid == 0) {
    throw std::runtime_error("the account " + name +
                             " is root; --run-as needs an unprivileged one");
  }
  RunAsAccount account;
  account.name = name;
  account.uid = found->pw_uid;
  account.gid = found->pw_gid;
  return account;
}

bool AdoptAccountIds(const RunAsAccount& account) {
  if (geteuid() != 0) return false;
  // Groups first: once the effective uid is no longer 0 they can no longer be changed.
  if (initgroups(account.name.c_str(), account.gid) != 0) throw CallFailed("initgroups");
  // An id of -1 means leave unchanged, so only the effective ids move and the saved uid can still
  // restore root. The gid goes before the uid, while the process still has the privilege to change
  // it.
  if (setresgid(static_cast<gid_t>(-1), account.gid, static_cast<gid_t>(-1)) != 0) {
    throw CallFailed("setresgid");
  }
  if (setresuid(static_cast<uid_t>(-1), account.uid, static_cast<uid_t>(-1)) != 0) {
    throw CallFailed("setresuid");
  }
  if (geteuid() != account.uid || getegid() != account.gid) {
    throw std::runtime_error("effective ids did not change to those of " + account.name);
  }
  return true;
}

void HandTreeToAccount(const std::string& directory, const RunAsAccount& account) {
  if (geteuid() != 0) return;
  struct stat info {};
  if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    throw std::runtime_error("the state directory " + directory + " is not a directory");
  }
  // Resolving first means that "/var/.." or a link to the root directory is recognised as "/" and
  // refused.
  char* resolved = realpath(directory.c_str(), nullptr);
  std::string canonical = resolved != nullptr ? resolved : "";
  free(resolved);
  if (canonical.empty() || canonical == "/") {
    throw std::runtime_error("refusing to hand " + directory + " to " + account.name);
  }
  tree_uid = account.uid;
  tree_gid = account.gid;
  tree_errno = 0;
  // FTW_PHYS keeps the walk from following symbolic links out of the tree, and FTW_MOUNT keeps it
  // on one file system.
  if (nftw(canonical.c_str(), ChownEntry, 32, FTW_PHYS | FTW_MOUNT) != 0) {
    // nftw may alter errno while it cleans up, so the value saved by ChownEntry wins; zero there
    // means that nftw itself failed.
    errno = tree_errno != 0 ? tree_errno : errno;
    throw CallFailed("lchown of the state directory " + canonical);
  }
}

}  // namespace webapi_host
