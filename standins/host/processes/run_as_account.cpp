// Account lookup and the effective-id switch.
#include "standins/host/processes/run_as_account.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "standins/host/processes/errno_text.h"

#if defined(__SANITIZE_ADDRESS__)
#define WEBAPI_HOST_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang's way to tell. The test is nested because a preprocessor without __has_feature could not
// parse the call, even behind a defined() in the same condition.
#define WEBAPI_HOST_LEAK_CHECKER 1
#endif
#endif
#if WEBAPI_HOST_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace webapi_host {

namespace {

std::runtime_error CallFailed(const std::string& call) {
  // Saved first, as building the message may change errno.
  const int error = errno;
  return std::runtime_error(call + " failed: " + ErrnoText(error));
}

}  // namespace

RunAsAccount LookUpAccount(const std::string& name) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no limit to suggest; 16384 bytes then serve.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  int error = getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
  // An unknown name is no error to getpwnam_r: it returns 0 and leaves found null.
  if (error != 0 || found == nullptr) {
    throw std::runtime_error("no such account: " + name);
  }
  // Judged by uid, so a second name for uid 0 is refused too.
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
  // The owner's bits count even when the group's grant more: mode 0470 gives the owner 4, not 7.
  if (info.st_uid == account.uid) return (info.st_mode >> 6) & 7;
  std::vector<gid_t> groups(32);
  for (;;) {
    int count = static_cast<int>(groups.size());
    // When the array is too small, this returns -1 and puts the needed number in count: for 40
    // groups the first pass fails, the array grows from 32 to 40, and the second succeeds.
    if (getgrouplist(account.name.c_str(), account.gid, groups.data(), &count) >= 0) {
      groups.resize(static_cast<size_t>(count));
      break;
    }
    // A failure that asks for no more room would repeat forever.
    if (static_cast<size_t>(count) <= groups.size()) {
      throw std::runtime_error("cannot list the groups of " + account.name);
    }
    groups.resize(static_cast<size_t>(count));
  }
  for (gid_t group : groups) {
    // The list includes account.gid itself. For mode 0640 a member gets 4, and others get 0 below.
    if (group == info.st_gid) return (info.st_mode >> 3) & 7;
  }
  return info.st_mode & 7;
}

bool AdoptAccountIds(const RunAsAccount& account) {
  if (geteuid() != 0) return false;
  // Groups first: once the effective uid is no longer 0 they can no longer be changed.
  if (initgroups(account.name.c_str(), account.gid) != 0) throw CallFailed("initgroups");
  if (setresgid(static_cast<gid_t>(-1), account.gid, static_cast<gid_t>(-1)) != 0) {
    throw CallFailed("setresgid");
  }
  // An id of -1 means unchanged. The saved uid left at 0 is what lets CheckForLeaksBeforeExit
  // raise the effective one again.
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
  // True only when this call raised the uid, so a process already at 0, or one refused the change,
  // has nothing to put back.
  const bool raised =
      euid != 0 && setresuid(static_cast<uid_t>(-1), 0, static_cast<uid_t>(-1)) == 0;
  __lsan_do_leak_check();  // exits with the checker's code when something leaked
  // Reached when the check found no leak; the process goes on with the effective uid it came with.
  if (raised) (void)setresuid(static_cast<uid_t>(-1), euid, static_cast<uid_t>(-1));
#endif
}

}  // namespace webapi_host
