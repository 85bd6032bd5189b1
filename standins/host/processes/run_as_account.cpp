// Account lookup and the effective-id switch.
#include "standins/host/processes/run_as_account.h"

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "standins/host/processes/errno_text.h"

namespace webapi_host {

namespace {

std::runtime_error CallFailed(const std::string& call) {
  const int error = errno;
  return std::runtime_error(call + " failed: " + ErrnoText(error));
}

}  // namespace

RunAsAccount LookUpAccount(const std::string& name) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  int error = getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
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

void GiveUpPrivilegeForGood(const RunAsAccount& account) {
  if (setresuid(static_cast<uid_t>(-1), 0, static_cast<uid_t>(-1)) != 0) return;
  if (setresgid(account.gid, account.gid, account.gid) != 0 ||
      setresuid(account.uid, account.uid, account.uid) != 0) {
    return;
  }
  prctl(PR_SET_DUMPABLE, 1);
}

}  // namespace webapi_host
