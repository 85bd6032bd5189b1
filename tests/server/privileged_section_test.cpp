// The privileged section against fake ids: which changes it makes, in which order, what it logs,
// and the scoped form that keeps two sections apart.
#include "server/privileged_section.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/fake_platform.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Syslog packs facility and severity into one int, so these are compared whole. An id change
// logged under the wrong facility fails the tests as surely as one at the wrong severity.
constexpr int kAuthInfo = LOG_AUTH | LOG_INFO;
constexpr int kAuthError = LOG_AUTH | LOG_ERR;

// The id changes the section made, in order.
std::vector<std::string> IdChanges() {
  std::vector<std::string> changes;
  for (const std::string& call : gFake.calls) {
    // rfind with position 0 is a prefix test, so it keeps both setresuid and setresgid and drops
    // the reads of the effective ids.
    if (call.rfind("setres", 0) == 0) changes.push_back(call);
  }
  return changes;
}

class PrivilegedSectionTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetFakePlatform(); }

  // Enters, runs the call the section wraps, leaves; records errno after each step.
  void RunSection(void (*call)() = nullptr) {
    // A made-up errno, so that the 0 expected later proves that entering set it and did not merely
    // leave it alone. The same is done again before leaving.
    errno = 12345;
    const SavedIds saved = ENTERCriticalSection("get.cpp", 48);
    errnoAfterEnter = errno;
    enterLog = gFake.log;
    enterChanges = IdChanges();
    // The calls start afresh here, so that leaveChanges holds what follows entry only. The log is
    // left to grow instead, and its tail is cut out below.
    gFake.calls.clear();
    if (call != nullptr) call();
    errno = 12345;
    LEAVECriticalSection(saved, "get.cpp", 50);
    errnoAfterLeave = errno;
    // The log still starts with the lines from entering. With two of those and three in all,
    // leaveLog gets just the third.
    leaveLog.assign(gFake.log.begin() + static_cast<long>(enterLog.size()), gFake.log.end());
    leaveChanges = IdChanges();
  }

  int errnoAfterEnter = 0;
  int errnoAfterLeave = 0;
  std::vector<LoggedLine> enterLog, leaveLog;
  std::vector<std::string> enterChanges, leaveChanges;
};

TEST_F(PrivilegedSectionTest, AlreadyRootChangesAndLogsNothing) {
  gFake.RunAs(0, 0, true);
  RunSection();
  EXPECT_THAT(enterChanges, IsEmpty());
  EXPECT_THAT(leaveChanges, IsEmpty());
  EXPECT_THAT(gFake.log, IsEmpty());
  EXPECT_EQ(errnoAfterEnter, 0);
  EXPECT_EQ(errnoAfterLeave, 0);
}

TEST_F(PrivilegedSectionTest, RaisesGroupThenUserAndRestoresInKernelOrder) {
  gFake.RunAs(1024, 100, true);
  RunSection();
  // The -1 arguments leave the real and saved ids untouched, so only the effective ones move.
  EXPECT_THAT(enterChanges, ElementsAre("setresgid(-1, 0, -1)", "setresuid(-1, 0, -1)"));
  EXPECT_THAT(enterLog,
              ElementsAre(LoggedLine{kAuthInfo, "get.cpp:48 WARNING: setresgid(-1, 0, -1)"},
                          LoggedLine{kAuthInfo, "get.cpp:48 WARNING: setresuid(-1, 0, -1)"}));
  // The user goes back to 0 first, in case the wrapped call changed it, and drops to 1024 last. On
  // Linux, giving up effective user 0 also gives up the right to set arbitrary group ids, so the
  // group must be restored before that.
  EXPECT_THAT(leaveChanges, ElementsAre("setresuid(-1, 0, -1)", "setresgid(-1, 100, -1)",
                                        "setresuid(-1, 1024, -1)"));
  // Only the step to user 0 is logged on leaving; the two steps back to the caller's ids add no
  // lines.
  EXPECT_THAT(leaveLog,
              ElementsAre(LoggedLine{kAuthInfo, "get.cpp:50 WARNING: setresuid(-1, 0, -1)"}));
  EXPECT_EQ(errnoAfterEnter, 0);
  EXPECT_EQ(errnoAfterLeave, 0);
  EXPECT_EQ(gFake.effectiveUid, 1024u);
  EXPECT_EQ(gFake.effectiveGid, 100u);
  // Real and saved user ids are still 0, which is what lets a later section raise the effective
  // one again.
  EXPECT_EQ(gFake.realUid, 0u);
  EXPECT_EQ(gFake.savedUid, 0u);
}

TEST_F(PrivilegedSectionTest, RootUserWithOtherGroupChangesOnlyTheGroup) {
  gFake.RunAs(0, 100, true);
  RunSection();
  EXPECT_THAT(enterChanges, ElementsAre("setresgid(-1, 0, -1)"));
  EXPECT_THAT(enterLog,
              ElementsAre(LoggedLine{kAuthInfo, "get.cpp:48 WARNING: setresgid(-1, 0, -1)"}));
  EXPECT_THAT(leaveChanges, ElementsAre("setresgid(-1, 100, -1)"));
  EXPECT_THAT(leaveLog, IsEmpty());
  EXPECT_EQ(gFake.effectiveGid, 100u);
}

TEST_F(PrivilegedSectionTest, RefusedGroupRaiseSkipsTheUserAndStillRunsTheCall) {
  gFake.RunAs(1024, 100, true);
  // Counts setresgid calls: 1 refuses the raise on entry, 2 the restore on leaving.
  gFake.refuseGroupCall = 1;
  // RunSection takes a plain function pointer, which a capturing lambda cannot become, so the flag
  // is static. It is cleared by hand because a static keeps its value if the test is repeated.
  static bool called;
  called = false;
  RunSection([] { called = true; });
  EXPECT_THAT(enterChanges, ElementsAre("setresgid(-1, 0, -1)"));
  EXPECT_THAT(
      enterLog,
      ElementsAre(LoggedLine{kAuthError,
                             "get.cpp:48 ERROR: setresgid(-1, 0, -1) [Operation not permitted]"},
                  LoggedLine{kAuthError, "get.cpp:48 ERROR: ENTERCriticalSection"}));
  EXPECT_EQ(errnoAfterEnter, EPERM);
  EXPECT_TRUE(called);
  // Nothing had changed, so leaving has nothing to undo.
  EXPECT_THAT(leaveChanges, IsEmpty());
  EXPECT_EQ(errnoAfterLeave, 0);
}

TEST_F(PrivilegedSectionTest, RefusalLogsTheErrorTextOfTheActualErrno) {
  gFake.RunAs(1024, 100, true);
  gFake.refuseGroupCall = 1;
  // An errno other than EPERM separates two results: the log quotes the real cause, while the
  // caller still finds EPERM in errno.
  gFake.refusalErrno = EAGAIN;
  RunSection();
  ASSERT_FALSE(enterLog.empty());
  EXPECT_EQ(enterLog[0].text,
            "get.cpp:48 ERROR: setresgid(-1, 0, -1) [" + std::string(strerror(EAGAIN)) + "]");
  EXPECT_EQ(errnoAfterEnter, EPERM);
}

TEST_F(PrivilegedSectionTest, RefusedGroupRestoreLeavesTheUserRaised) {
  gFake.RunAs(1024, 100, true);
  gFake.refuseGroupCall = 2;
  RunSection();
  // Leaving stops at the refused group change, so the last step, setresuid to 1024, is missing and
  // the effective user stays 0.
  EXPECT_THAT(leaveChanges, ElementsAre("setresuid(-1, 0, -1)", "setresgid(-1, 100, -1)"));
  EXPECT_THAT(
      leaveLog,
      ElementsAre(LoggedLine{kAuthInfo, "get.cpp:50 WARNING: setresuid(-1, 0, -1)"},
                  LoggedLine{kAuthError,
                             "get.cpp:50 ERROR: setresgid(-1, 100, -1) [Operation not permitted]"},
                  LoggedLine{kAuthError, "get.cpp:50 ERROR: LEAVECriticalSection"}));
  EXPECT_EQ(errnoAfterLeave, EPERM);
  EXPECT_EQ(gFake.effectiveUid, 0u);
}

TEST_F(PrivilegedSectionTest, ProcessThatDroppedRootForGoodLogsBothRefusals) {
  // With false the raise is refused without refuseGroupCall being set. Entry stops at the group,
  // so the effective ids never move from 1024 and 100 and leaving has nothing to restore.
  gFake.RunAs(1024, 100, false);
  RunSection();
  EXPECT_THAT(
      enterLog,
      ElementsAre(LoggedLine{kAuthError,
                             "get.cpp:48 ERROR: setresgid(-1, 0, -1) [Operation not permitted]"},
                  LoggedLine{kAuthError, "get.cpp:48 ERROR: ENTERCriticalSection"}));
  EXPECT_THAT(leaveChanges, IsEmpty());
  EXPECT_EQ(gFake.effectiveUid, 1024u);
  EXPECT_EQ(gFake.effectiveGid, 100u);
}

TEST_F(PrivilegedSectionTest, CallThatChangesIdsItselfIsUndoneOnLeave) {
  gFake.RunAs(1024, 100, true);
  // The ids are written straight into the fake, which records no call, so leaveChanges still lists
  // the section's own changes only.
  RunSection([] {
    gFake.effectiveUid = 7;
    gFake.effectiveGid = 8;
  });
  EXPECT_THAT(leaveChanges, ElementsAre("setresuid(-1, 0, -1)", "setresgid(-1, 100, -1)",
                                        "setresuid(-1, 1024, -1)"));
  EXPECT_EQ(gFake.effectiveUid, 1024u);
  EXPECT_EQ(gFake.effectiveGid, 100u);
}

TEST_F(PrivilegedSectionTest, RootCallerWhoseCallDroppedTheUserIsRaisedBack) {
  gFake.RunAs(0, 0, true);
  RunSection([] { gFake.effectiveUid = 1024; });
  // The two equal calls have different causes: the first raises the user from 1024 to 0, the
  // second restores the saved user, which is also 0. The group never moved from 0, so it gets no
  // call.
  EXPECT_THAT(leaveChanges, ElementsAre("setresuid(-1, 0, -1)", "setresuid(-1, 0, -1)"));
  EXPECT_EQ(gFake.effectiveUid, 0u);
}

TEST_F(PrivilegedSectionTest, HoldsOneProcessWideLockWhileOpen) {
  gFake.RunAs(1024, 100, true);
  {
    const PrivilegedSection section(LogSite{"set.cpp", 44}, LogSite{"set.cpp", 46});
    // trylock reports EBUSY instead of waiting, so asking from the thread that holds the lock
    // cannot hang the test.
    EXPECT_EQ(pthread_mutex_trylock(&privileged_section::gSectionMutex), EBUSY);
  }
  // Success here means the test now owns the mutex, so it must unlock it or the next section would
  // block for good.
  ASSERT_EQ(pthread_mutex_trylock(&privileged_section::gSectionMutex), 0);
  pthread_mutex_unlock(&privileged_section::gSectionMutex);
}

TEST_F(PrivilegedSectionTest, ScopeLeftByAnExceptionRestoresTheIdsAndTheLock) {
  gFake.RunAs(1024, 100, true);
  try {
    const PrivilegedSection section(LogSite{"set.cpp", 44}, LogSite{"set.cpp", 46});
    ASSERT_EQ(gFake.effectiveUid, 0u);
    // Unwinding destroys the section before the handler runs, so the checks after the catch see
    // what its destructor did.
    throw std::runtime_error("the privileged call failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(gFake.effectiveUid, 1024u);
  EXPECT_EQ(gFake.effectiveGid, 100u);
  ASSERT_EQ(pthread_mutex_trylock(&privileged_section::gSectionMutex), 0);
  pthread_mutex_unlock(&privileged_section::gSectionMutex);
}

// True once a thread is blocked on the mutex. glibc marks a locked mutex's lock word 2 ("locked,
// with waiters") just before a second locker goes to sleep on it.
bool SomeoneWaitsFor(pthread_mutex_t* mutex) {
  return __atomic_load_n(&mutex->__data.__lock, __ATOMIC_ACQUIRE) > 1;
}

TEST_F(PrivilegedSectionTest, SecondThreadWaitsForTheOpenSectionAndSavesTheUnraisedIds) {
  gFake.RunAs(1024, 100, true);
  // An optional lets this thread close the section at a chosen moment, while the other thread is
  // still waiting.
  std::optional<PrivilegedSection> first;
  first.emplace(LogSite{"set.cpp", 44}, LogSite{"set.cpp", 46});
  std::atomic<bool> secondEntered{false};
  // A plain struct is enough because it is read only after join. The flag is polled while the
  // thread runs, so it has to be atomic.
  SavedIds second = {0, 0};
  std::thread other([&] {
    const PrivilegedSection section(LogSite{"get.cpp", 48}, LogSite{"get.cpp", 50});
    second = section.saved_ids();
    secondEntered = true;
  });
  // The gate: the other thread is either asleep on the section's lock, or, were there no lock,
  // inside a section of its own while this one is open.
  while (!SomeoneWaitsFor(&privileged_section::gSectionMutex) && !secondEntered) {
    std::this_thread::yield();
  }
  // Must not be an ASSERT: returning early would destroy a joinable std::thread, which terminates
  // the process.
  EXPECT_FALSE(secondEntered) << "a second section opened while the first was open";
  // Has to come before join, since the other thread cannot finish until this section gives up the
  // lock.
  first.reset();
  other.join();
  // Had the second section read the ids while the first was open, it would have saved 0 and 0 and
  // later restored those.
  EXPECT_EQ(second.uid, 1024u);
  EXPECT_EQ(second.gid, 100u);
  EXPECT_EQ(gFake.effectiveUid, 1024u);
  EXPECT_EQ(gFake.effectiveGid, 100u);
}

}  // namespace
