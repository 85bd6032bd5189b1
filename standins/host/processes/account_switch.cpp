// The effective-id switch.
#include "standins/host/processes/account_switch.h"

#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "standins/host/system/errno_text.h"

#if defined(__SANITIZE_ADDRESS__)
#define WEBAPI_HOST_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WEBAPI_HOST_LEAK_CHECKER 1
#endif
#endif
#if WEBAPI_HOST_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace webapi {

namespace {

std::runtime_error CallFailed(const std::string& call) {
  const int error = errno;
  return std::runtime_error(call + " failed: " + ErrnoText(error));
}

}  // namespace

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

void CheckForLeaksBeforeExit() {
#if WEBAPI_HOST_LEAK_CHECKER
  const uid_t euid = geteuid();
  const bool raised =
      euid != 0 && setresuid(static_cast<uid_t>(-1), 0, static_cast<uid_t>(-1)) == 0;
  __lsan_do_leak_check();  // exits with the checker's code when something leaked
  if (raised) (void)setresuid(static_cast<uid_t>(-1), euid, static_cast<uid_t>(-1));
#endif
}

}  // namespace webapi
