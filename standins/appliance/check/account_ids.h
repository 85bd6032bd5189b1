// The ids through which an account gets at a file, as the kernel weighs them: its user id, its
// primary group and its other groups.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quav_sim {

struct AccountIds {
  std::string name;
  uid_t uid = 0;
  std::vector<gid_t> groups;  // the primary group among them
};

// Looks the account and its groups up in the user and group databases. Throws std::runtime_error
// when there is no such account or it is root, whose ids would make every check meaningless. Any
// thread.
AccountIds LookUpAccountIds(const std::string& name);

}  // namespace quav_sim
