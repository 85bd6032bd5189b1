// An account's groups, the permission bits that apply to it on a file, and a file's owner and mode
// in words: the one account rule of both stand-ins' checks.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace standin {

// The groups of the account name, whose primary group is primary, from the group database.
// Throws std::runtime_error when they cannot be listed. Any thread.
inline std::vector<gid_t> GroupsOf(const std::string& name, gid_t primary) {
  std::vector<gid_t> groups(32);
  for (;;) {
    int count = static_cast<int>(groups.size());
    if (getgrouplist(name.c_str(), primary, groups.data(), &count) >= 0) {
      groups.resize(static_cast<size_t>(count));
      return groups;
    }
    if (static_cast<size_t>(count) <= groups.size()) {
      throw std::runtime_error("cannot list the groups of " + name);
    }
    groups.resize(static_cast<size_t>(count));
  }
}

// The permission bits (rwx, as 4, 2, 1) that apply to the account uid with groups, as the kernel
// picks them: the owner's, the group's when the file's group is one of the account's, else the
// others'. Access control lists are not consulted.
inline mode_t PermissionBits(uid_t uid, const std::vector<gid_t>& groups, const struct stat& info) {
  if (info.st_uid == uid) return (info.st_mode >> 6) & 7;
  for (gid_t group : groups) {
    if (group == info.st_gid) return (info.st_mode >> 3) & 7;
  }
  return info.st_mode & 7;
}

// "owner U, group G, mode 0MMM".
inline std::string OwnerAndMode(const struct stat& info) {
  char text[64];
  (void)std::snprintf(text, sizeof(text), "owner %u, group %u, mode %04o",
                      static_cast<unsigned>(info.st_uid), static_cast<unsigned>(info.st_gid),
                      static_cast<unsigned>(info.st_mode & 07777));
  return text;
}

}  // namespace standin
