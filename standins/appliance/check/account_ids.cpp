// Account lookup in the user and group databases.
#include "standins/appliance/check/account_ids.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <stdexcept>

namespace quav_sim {

AccountIds LookUpAccountIds(const std::string& name) {
  const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    throw std::runtime_error("no such account: " + name);
  }
  if (found->pw_uid == 0) throw std::runtime_error("the account " + name + " is root");
  AccountIds ids{name, found->pw_uid, {}};
  int count = 32;
  for (;;) {
    ids.groups.resize(static_cast<size_t>(count));
    int wanted = count;
    if (getgrouplist(name.c_str(), found->pw_gid, ids.groups.data(), &wanted) >= 0) {
      ids.groups.resize(static_cast<size_t>(wanted));
      return ids;
    }
    if (wanted <= count) throw std::runtime_error("cannot list the groups of " + name);
    count = wanted;
  }
}

}  // namespace quav_sim
