// Definitions of the C functions the module calls, recording into gFake. Built without fortify so
// that syslog can be defined here; the fortified form __syslog_chk is defined as well.
#include "tests/server/fake_platform.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "platform/quavcore.h"
#include "platform/quavservice.h"

FakePlatform gFake;

namespace {

// Handlers may run in several threads at once; every fake call records under this lock. Recursive,
// since a fake may call back into the test while it records.
std::recursive_mutex gFakeMutex;

std::unique_lock<std::recursive_mutex> LockFake() {
  return std::unique_lock<std::recursive_mutex>(gFakeMutex);
}

}  // namespace

void ResetFakePlatform() {
  const auto lock = LockFake();
  gFake = FakePlatform();
}

void FakePlatform::RunAs(uid_t uid, gid_t gid, bool savedRoot) {
  realUid = savedRoot ? 0 : uid;
  savedUid = savedRoot ? 0 : uid;
  effectiveUid = uid;
  realGid = savedRoot ? 0 : gid;
  savedGid = savedRoot ? 0 : gid;
  effectiveGid = gid;
}

namespace {

void Record(const std::string& call) {
  gFake.calls.push_back(call);
  gFake.callThreads.push_back(std::this_thread::get_id());
}

std::string Triple(const char* name, long first, long second, long third) {
  return std::string(name) + "(" + std::to_string(first) + ", " + std::to_string(second) + ", " +
         std::to_string(third) + ")";
}

long AsArgument(unsigned id) {
  return id == static_cast<unsigned>(-1) ? -1 : static_cast<long>(id);
}

void RecordLog(int priority, const char* format, va_list arguments) {
  char text[4096];
  (void)vsnprintf(text, sizeof(text), format, arguments);  // a longer line is cut, as syslog would
  gFake.log.push_back(LoggedLine{priority, text});
}

// The kernel's rule for an effective id: root may take any id, others only one they already hold.
// Real and saved ids are never changed here: the module passes -1 for them.
template <typename Id>
int ChangeFakeId(Id target, Id real, Id& effective, Id saved, bool refused) {
  const bool permitted =
      gFake.effectiveUid == 0 || target == real || target == effective || target == saved;
  if (!permitted || refused) {
    errno = gFake.refusalErrno;
    return -1;
  }
  effective = target;
  return 0;
}

bool AllZero(const SvrStatus* status) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(status);
  for (size_t i = 0; i < sizeof(*status); ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" {

// The C library's own functions, defined here under its names: the fortified forms of syslog have
// reserved names, and the library's declarations name their parameters with reserved identifiers,
// which these definitions must not use.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
void __syslog_chk(int priority, int flag, const char* format, ...);
void __vsyslog_chk(int priority, int flag, const char* format, va_list arguments);

uid_t geteuid(void) noexcept {
  const auto lock = LockFake();
  Record("geteuid");
  return gFake.effectiveUid;
}

gid_t getegid(void) noexcept {
  const auto lock = LockFake();
  Record("getegid");
  return gFake.effectiveGid;
}

int setresgid(gid_t real, gid_t effective, gid_t saved) noexcept {
  const auto lock = LockFake();
  Record(Triple("setresgid", AsArgument(real), AsArgument(effective), AsArgument(saved)));
  return ChangeFakeId(effective, gFake.realGid, gFake.effectiveGid, gFake.savedGid,
                      ++gFake.groupCalls == gFake.refuseGroupCall);
}

int setresuid(uid_t real, uid_t effective, uid_t saved) noexcept {
  const auto lock = LockFake();
  Record(Triple("setresuid", AsArgument(real), AsArgument(effective), AsArgument(saved)));
  return ChangeFakeId(effective, gFake.realUid, gFake.effectiveUid, gFake.savedUid,
                      ++gFake.userCalls == gFake.refuseUserCall);
}

void syslog(int priority, const char* format, ...) {
  const auto lock = LockFake();
  va_list arguments;
  va_start(arguments, format);
  RecordLog(priority, format, arguments);
  va_end(arguments);
}

void vsyslog(int priority, const char* format, va_list arguments) {
  const auto lock = LockFake();
  RecordLog(priority, format, arguments);
}

void __syslog_chk(int priority, int, const char* format, ...) {
  const auto lock = LockFake();
  va_list arguments;
  va_start(arguments, format);
  RecordLog(priority, format, arguments);
  va_end(arguments);
}

void __vsyslog_chk(int priority, int, const char* format, va_list arguments) {
  const auto lock = LockFake();
  RecordLog(priority, format, arguments);
}
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

int mvx_svr_get_status(SvrStatus* status) {
  const auto lock = LockFake();
  Record("mvx_svr_get_status");
  gFake.readRecords.push_back(status);
  gFake.effectiveUidAtPrivilegedCall.push_back(gFake.effectiveUid);
  if (gFake.duringStatusRead != nullptr) gFake.duringStatusRead();
  if (gFake.statusResult >= 0) *status = gFake.statusToReport;
  return gFake.statusResult;
}

int mvx_svr_put_status(SvrStatus* status) {
  const auto lock = LockFake();
  Record("mvx_svr_put_status");
  gFake.releasedRecords.push_back(status);
  gFake.releasedAllZero.push_back(AllZero(status));
  memset(status, 0, sizeof(*status));
  return 0;
}

int QUAVUISetMVX(int enable, int reserved1, int reserved2) {
  const auto lock = LockFake();
  Record("QUAVUISetMVX(" + std::to_string(enable) + ", " + std::to_string(reserved1) + ", " +
         std::to_string(reserved2) + ")");
  gFake.switchArguments[0] = enable;
  gFake.switchArguments[1] = reserved1;
  gFake.switchArguments[2] = reserved2;
  gFake.effectiveUidAtPrivilegedCall.push_back(gFake.effectiveUid);
  return gFake.switchResult;
}

int QLIBCSupportGet(const char* key) {
  const auto lock = LockFake();
  Record("QLIBCSupportGet");
  gFake.capabilitiesAsked.push_back(key);
  return gFake.hasUsbVolumeCapability;
}

int QLIBCProcAliveByPidFile(const char* pidFile) {
  const auto lock = LockFake();
  Record("QLIBCProcAliveByPidFile");
  gFake.pidFilesAsked.push_back(pidFile);
  return gFake.rsyncAlive;
}

int QUAVServiceVolumeUnregister(const char* service, int reserved) {
  const auto lock = LockFake();
  Record("QUAVServiceVolumeUnregister(" + std::to_string(reserved) + ")");
  gFake.servicesNamed.push_back(service);
  return gFake.unregisterResult;
}

int QUAVShareServiceVolumeGetbyLink(const char* service, char* path, int size) {
  const auto lock = LockFake();
  Record("QUAVShareServiceVolumeGetbyLink");
  gFake.servicesNamed.push_back(service);
  gFake.lastLookupSize = size;
  if (gFake.lookupResult > 0) {
    // A path as long as the buffer arrives without its terminator, as a careless library would.
    const size_t length = std::min(gFake.lookupPath.size() + 1, static_cast<size_t>(size));
    memcpy(path, gFake.lookupPath.c_str(), length);
  }
  return gFake.lookupResult;
}

int VolumePathParseEx(const char* path, VolumePathInfo* info) {
  const auto lock = LockFake();
  Record("VolumePathParseEx");
  gFake.pathsParsed.push_back(path);
  // The handler must hand over a zeroed record.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(info);
  for (size_t i = 0; i < sizeof(*info); ++i) {
    if (bytes[i] != 0) Record("VolumePathParseEx given a dirty record");
  }
  if (gFake.parseResult >= 0) {
    info->volume_id = 1;
    (void)snprintf(info->mount_point, sizeof(info->mount_point), "%s", path);
    info->flags = gFake.parsedFlags;
  }
  return gFake.parseResult;
}

int QUAVServiceVolumeRegister(const char* service, const VolumePathInfo* info, int reserved) {
  const auto lock = LockFake();
  Record("QUAVServiceVolumeRegister(" + std::to_string(reserved) + ")");
  gFake.servicesNamed.push_back(service);
  gFake.registeredInfo = *info;
  return gFake.registerResult;
}

}  // extern "C"
