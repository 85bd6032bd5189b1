// Raises the process's effective group and user ids to root around one privileged call, and puts
// back the ids that were in force. Every change to root is logged as a WARNING line, every refusal
// as ERROR lines. Neither call stops its caller: the privileged call is made whatever happened.
//
// The ids belong to the whole process, so a section opened in one thread raises every thread.
// The handlers open a section through PrivilegedSection, which holds one process-wide mutex from
// ENTERCriticalSection to LEAVECriticalSection: two overlapping sections would otherwise save each
// other's raised ids and leave the process at root for good.
#pragma once

#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <sys/types.h>
#include <syslog.h>
#include <unistd.h>

#include "server/log_site.h"

// The effective ids as ENTERCriticalSection found them; the caller holds them until it leaves.
struct SavedIds {
  uid_t uid;
  gid_t gid;
};

namespace privileged_section {

// Constant-initialised: nothing runs when the module loads.
inline pthread_mutex_t gSectionMutex = PTHREAD_MUTEX_INITIALIZER;

enum class Operation { kEnter, kLeave };
enum class IdKind { kGroup, kUser };

// One setres[ug]id(-1, target, -1) call. Real and saved ids are never touched. Returns false, with
// errno EPERM, when the change was refused.
inline bool ChangeEffectiveId(IdKind kind, unsigned target, const LogSite& site,
                              Operation operation) {
  const char* name = kind == IdKind::kGroup ? "resgid" : "resuid";
  const int result =
      kind == IdKind::kGroup
          ? setresgid(static_cast<gid_t>(-1), static_cast<gid_t>(target), static_cast<gid_t>(-1))
          : setresuid(static_cast<uid_t>(-1), static_cast<uid_t>(target), static_cast<uid_t>(-1));
  if (result == 0) {
    if (target == 0)
      LogAt(LOG_AUTH | LOG_INFO, site, "WARNING: set%s(%d, %d, %d)", name, -1, 0, -1);
    return true;
  }
  char text[1024];
  memset(text, 0, sizeof(text));
  const char* description = strerror_r(errno, text, sizeof(text));
  LogAt(LOG_AUTH | LOG_ERR, site, "ERROR: set%s(%d, %d, %d) [%s]", name, -1,
        static_cast<int>(target), -1, description);
  errno = EPERM;
  if (operation == Operation::kEnter) {
    LogAt(LOG_AUTH | LOG_ERR, site, "ERROR: ENTERCriticalSection");
  } else {
    LogAt(LOG_AUTH | LOG_ERR, site, "ERROR: LEAVECriticalSection");
  }
  // Logging must not hide the refusal from the caller.
  errno = EPERM;
  return false;
}

}  // namespace privileged_section

// Saves the effective ids, then raises the group id and the user id to 0; the group first, since
// changing it needs root. errno is 0 afterwards, or EPERM when a change was refused (the rest is
// then skipped). file and line appear in every line logged.
inline SavedIds ENTERCriticalSection(const char* file, int line) {
  using privileged_section::ChangeEffectiveId;
  using privileged_section::IdKind;
  using privileged_section::Operation;
  const LogSite site{file, line};
  const SavedIds saved = {geteuid(), getegid()};
  if (saved.gid != 0 && !ChangeEffectiveId(IdKind::kGroup, 0, site, Operation::kEnter)) {
    return saved;
  }
  if (saved.uid != 0 && !ChangeEffectiveId(IdKind::kUser, 0, site, Operation::kEnter)) {
    return saved;
  }
  errno = 0;
  return saved;
}

// Puts back the saved effective ids, changing only what differs: the user id goes to 0 first (only
// root may set an arbitrary group), then the group id is restored and the user id dropped last.
// errno is 0 afterwards, or EPERM when a change was refused (the rest is then skipped).
inline void LEAVECriticalSection(const SavedIds& saved, const char* file, int line) {
  using privileged_section::ChangeEffectiveId;
  using privileged_section::IdKind;
  using privileged_section::Operation;
  const LogSite site{file, line};
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid != saved.uid && !ChangeEffectiveId(IdKind::kUser, 0, site, Operation::kLeave)) return;
  if (saved.gid != gid && !ChangeEffectiveId(IdKind::kGroup, saved.gid, site, Operation::kLeave)) {
    return;
  }
  if (uid != saved.uid && !ChangeEffectiveId(IdKind::kUser, saved.uid, site, Operation::kLeave)) {
    return;
  }
  errno = 0;
}

// A section open for one scope, as the handlers open it: holds the process-wide mutex, enters when
// made and leaves when the scope ends, on every path out of it, then lets the mutex go. errno
// afterwards is LEAVECriticalSection's.
class PrivilegedSection {
 public:
  PrivilegedSection(const LogSite& enter, const LogSite& leave) : leave_(leave) {
    pthread_mutex_lock(&privileged_section::gSectionMutex);
    saved_ = ENTERCriticalSection(enter.file, enter.line);
  }
  ~PrivilegedSection() {
    LEAVECriticalSection(saved_, leave_.file, leave_.line);
    const int error = errno;
    pthread_mutex_unlock(&privileged_section::gSectionMutex);
    errno = error;
  }
  PrivilegedSection(const PrivilegedSection&) = delete;
  PrivilegedSection& operator=(const PrivilegedSection&) = delete;

  const SavedIds& saved_ids() const { return saved_; }

 private:
  LogSite leave_;
  SavedIds saved_{};
};
