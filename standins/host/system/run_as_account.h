// The unprivileged account the host's workers run as: who it is, and what the kernel lets it do to
// a file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace webapi {

struct RunAsAccount {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Looks the account up in the user database. Throws std::runtime_error when it does not exist or
// is root (uid 0): the workers must run without root rights. Any thread.
RunAsAccount LookUpAccount(const std::string& name);

// The permission bits (read 4, write 2, execute 1) that the account gets on a file with this owner,
// group and mode, as the kernel picks them: the owner's when the account owns it, else the group's
// when the file's group is one of the account's groups, else the others'. Access control lists are
// not consulted. Throws std::runtime_error when the account's groups cannot be listed. Any thread.
mode_t PermissionsFor(const RunAsAccount& account, const struct stat& info);

}  // namespace webapi
