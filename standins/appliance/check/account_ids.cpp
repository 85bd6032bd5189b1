// Account lookup in the user and group databases.
#include "standins/appliance/check/account_ids.h"

#include <pwd.h>
#include <unistd.h>

#include <stdexcept>

#include "standins/system/file_permissions.h"

namespace quav_sim {

// Takes the uid and primary gid from the account's passwd entry, then has GroupsOf build the group
// list from the name and that gid.
AccountIds LookUpAccountIds(const std::string& name) {
  const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A name without an entry still returns 0 and only leaves found null, so both are tested.
  if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    throw std::runtime_error("no such account: " + name);
  }
  if (found->pw_uid == 0) throw std::runtime_error("the account " + name + " is root");
  return AccountIds{name, found->pw_uid, standin::GroupsOf(name, found->pw_gid)};
}

}  // namespace quav_sim
