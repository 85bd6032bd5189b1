// Looking the account up, and the permission bits it gets on a file.
#include "standins/host/system/run_as_account.h"

#include <pwd.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "standins/system/file_permissions.h"

namespace webapi {

RunAsAccount LookUpAccount(const std::string& name) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it has no fixed limit, hence the fallback size.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  int error = getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
  // getpwnam_r reports a missing entry by returning 0 with found null, so both are tested.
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

mode_t PermissionsFor(const RunAsAccount& account, const struct stat& info) {
  // The owner's bits count even where the group's grant more: mode 0460 gives its owner 4, not 6.
  // The mask drops the file type bits that st_mode carries above the permissions.
  if (info.st_uid == account.uid) return (info.st_mode >> 6) & 7;
  return standin::PermissionBits(account.uid, standin::GroupsOf(account.name, account.gid), info);
}

}  // namespace webapi
