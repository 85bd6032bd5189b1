// The unprivileged account the host's workers run as, and the switch of effective ids to it.
#pragma once

#include <sys/types.h>

#include <string>

namespace webapi_host {

struct RunAsAccount {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Looks the account up in the user database. Throws std::runtime_error when it does not exist or
// is root (uid 0): the workers must run without root rights. Any thread.
RunAsAccount LookUpAccount(const std::string& name);

// When the process runs with effective uid 0: sets its supplementary groups to the account's,
// then its effective group id and effective user id to the account's; the real and saved ids stay
// as they are (0), so a module may raise its effective ids back to root around one call. Throws
// std::runtime_error, naming the failed call, when a step fails or the ids read back differ.
// Without effective uid 0 it changes nothing and returns false; true when it switched. Call before
// any other thread exists: every id change is broadcast to all threads.
bool AdoptAccountIds(const RunAsAccount& account);

// For a process that AdoptAccountIds switched and that needs root no more: sets its real, effective
// and saved ids to the account's for good, so its exit handlers run unprivileged, then lets it be
// inspected again (core dumps, debuggers, the leak checker), which the id changes had forbidden.
// Does nothing when the process cannot raise to root. Call once no other thread runs.
void GiveUpPrivilegeForGood(const RunAsAccount& account);

}  // namespace webapi_host
