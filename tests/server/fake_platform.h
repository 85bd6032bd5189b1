// A recording fake of everything the handlers call outside the module: the process's ids, the
// system log, the sync engine and the appliance's system libraries. The test program defines those
// C functions itself, so the module's calls bind to these fakes at link time.
#pragma once

#include <sys/types.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/mvx.h"
#include "platform/quavsdk.h"

struct LoggedLine {
  int priority;
  std::string text;
  bool operator==(const LoggedLine& other) const {
    return priority == other.priority && text == other.text;
  }
};

inline void PrintTo(const LoggedLine& line, std::ostream* out) {
  *out << "{" << line.priority << ", \"" << line.text << "\"}";
}

// The whole fake: reset before every test. Its calls may come from several threads at once; read it
// only when they have finished. Ids follow the kernel's rule for unprivileged changes:
// an effective id may become any id the process already holds, any id at all when the effective
// user id is 0.
struct FakePlatform {
  // Ids, real / effective / saved.
  uid_t realUid = 0, effectiveUid = 0, savedUid = 0;
  gid_t realGid = 0, effectiveGid = 0, savedGid = 0;
  // Refuse the nth (1-based) setresgid / setresuid call regardless of the rule; 0: never.
  int refuseGroupCall = 0;
  int refuseUserCall = 0;
  int refusalErrno = 1;  // EPERM
  int groupCalls = 0;
  int userCalls = 0;

  // Sync engine.
  int statusResult = 0;
  SvrStatus statusToReport{};
  // Called inside the status read, to act like a call that changes ids itself.
  void (*duringStatusRead)() = nullptr;

  // System libraries.
  int rsyncAlive = 1;
  int switchResult = 0;
  int hasUsbVolumeCapability = 1;
  int unregisterResult = 0;
  int lookupResult = 1;
  std::string lookupPath = "/share/DataVol1";
  int parseResult = 0;
  uint32_t parsedFlags = 0x4;
  int registerResult = 0;

  // What happened, in order: one entry per platform call, e.g. "setresgid(-1, 0, -1)".
  std::vector<std::string> calls;
  std::vector<std::thread::id> callThreads;  // the thread that made each of calls
  std::vector<LoggedLine> log;
  // The status record's address at each read and release, and whether it was all zero at release.
  std::vector<const SvrStatus*> readRecords;
  std::vector<const SvrStatus*> releasedRecords;
  std::vector<bool> releasedAllZero;
  // Effective ids seen by the switch and the status read.
  std::vector<uid_t> effectiveUidAtPrivilegedCall;
  // Arguments of the calls the tests look into.
  std::vector<std::string> pidFilesAsked;
  std::vector<std::string> capabilitiesAsked;
  std::vector<std::string> servicesNamed;
  std::vector<std::string> pathsParsed;
  int lastLookupSize = 0;
  int switchArguments[3] = {0, 0, 0};
  VolumePathInfo registeredInfo{};

  void RunAs(uid_t uid, gid_t gid, bool savedRoot);
};

extern FakePlatform gFake;

// Resets the fake to a root process on a healthy appliance.
void ResetFakePlatform();
