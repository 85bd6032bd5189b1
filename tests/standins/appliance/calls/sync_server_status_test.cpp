// libmvx on a state directory: the status read fills the record from the sync server file and the
// sync state (forced by a tester here; the rsync daemon's is in sync_transfers_test.cpp), the
// release frees it, and every failure comes from an arranged state.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/mvx.h"
#include "tests/support/case_name.h"
#include "tests/support/child_process.h"
#include "tests/support/temporary_appliance.h"

namespace {

// Each test arranges a state directory through the fixture, calls the read on a zeroed record and
// checks its fields or the error. Two parameter tables carry the file formats: one lists contents
// that must be accepted with the values they give, the other contents that must make the read
// fail. Single tests add what a table row cannot hold, such as a NUL byte, a directory in a file's
// place, an injected fault or a caller without root. The release is checked along the way, since
// it must accept filled, failed and empty records alike.
constexpr char kConfig[] = "/etc/config/mvx.conf";
constexpr char kForcedState[] = "/sim/sync_state";

class SyncServerStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here skips the test body too, so even the test of an unprivileged caller starts as
    // root and drops its rights in a child.
    if (geteuid() != 0) GTEST_SKIP() << "the status read needs effective uid 0";
    // A live rsync daemon with no transfer.
    state_.MarkRsyncDaemonAlive();
  }
  TemporaryAppliance state_;
};

struct StatusCase {
  const char* name;
  const char* config;
  // The forced state wins over the daemon's: rows that set it expect that number although the
  // daemon is idle.
  const char* forcedState;  // null: no forced state (and a daemon with no transfer: idle)
  int32_t enabled;
  int32_t state;
  // An absent support_tag line gives null, while "support_tag=" gives an empty string; the two
  // must stay distinct.
  const char* supportTag;  // null: the record's pointer must be null
};

class StatusReadTest : public SyncServerStatusTest,
                       public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusReadTest, FillsTheRecordFromTheFile) {
  state_.Write(kConfig, GetParam().config);
  if (GetParam().forcedState != nullptr) state_.Write(kForcedState, GetParam().forcedState);
  SvrStatus status;
  memset(&status, 0, sizeof(status));
  // A failed read ends the test here, so the checks below see only a filled record.
  ASSERT_GE(mvx_svr_get_status(&status), 0);
  EXPECT_EQ(status.enabled, GetParam().enabled);
  EXPECT_EQ(status.state, GetParam().state);
  if (GetParam().supportTag == nullptr) {
    EXPECT_EQ(status.support_tag, nullptr);
  } else {
    ASSERT_NE(status.support_tag, nullptr);
    EXPECT_STREQ(status.support_tag, GetParam().supportTag);
  }
  EXPECT_EQ(mvx_svr_put_status(&status), 0);
  // The release also resets the record, which is what makes a second release of it harmless.
  EXPECT_EQ(status.support_tag, nullptr);
  EXPECT_EQ(status.enabled, 0);
  EXPECT_EQ(status.state, 0);
}

// Numbers are taken as they stand: enabled=7 reads as 7, not 1, and both ends of the int32 range
// fit. The forced state may end in one newline or none, and unknown keys such as "other" are
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Records, StatusReadTest,
    ::testing::Values(
        StatusCase{"ForcedSyncingWithoutTag", "enabled=1\n", "1\n", 1, 1, nullptr},
        StatusCase{"IdleWithTagAndComments",
                   "# comment\n\nenabled=1\nsupport_tag=MVXMULTI-SRC-SUPPORT\n", nullptr, 1, 0,
                   "MVXMULTI-SRC-SUPPORT"},
        // The file's old state key is no longer where the state comes from.
        StatusCase{"StateKeyOfTheFileIgnored", "enabled=1\nstate=1\n", nullptr, 1, 0, nullptr},
        StatusCase{"ForcedUnknownEmptyTag", "enabled=7\nsupport_tag=\n", "2", 7, 2, ""},
        StatusCase{"DisabledTagKeptVerbatim", "enabled=0\nsupport_tag=mvxmulti-src-support \n",
                   "-1\n", 0, -1, "mvxmulti-src-support "},
        StatusCase{"IntegerLimitsNoFinalNewline", "enabled=-2147483648\nother=kept", "2147483647",
                   INT32_MIN, INT32_MAX, nullptr}),
    CaseName<StatusCase>);

struct BrokenConfigCase {
  const char* name;
  const char* config;       // null: no file at all
  const char* forcedState;  // null: none
};

class StatusReadFailureTest : public SyncServerStatusTest,
                              public ::testing::WithParamInterface<BrokenConfigCase> {};

// Several rows hold a valid enabled=1 and break only later, so a value already parsed must not
// show in the record after the failure.
TEST_P(StatusReadFailureTest, FailsAndLeavesTheRecordZero) {
  if (GetParam().config != nullptr) state_.Write(kConfig, GetParam().config);
  if (GetParam().forcedState != nullptr) state_.Write(kForcedState, GetParam().forcedState);
  SvrStatus status;
  memset(&status, 0, sizeof(status));
  EXPECT_LT(mvx_svr_get_status(&status), 0);
  EXPECT_EQ(status.enabled, 0);
  EXPECT_EQ(status.support_tag, nullptr);
  EXPECT_EQ(mvx_svr_put_status(&status), 0);  // the record a failed read leaves is accepted
}

// The forced state's limits are tight: 2147483648 is one above INT32_MAX, and "1\n\n" has one
// newline too many.
INSTANTIATE_TEST_SUITE_P(
    BrokenConfigs, StatusReadFailureTest,
    ::testing::Values(BrokenConfigCase{"Missing", nullptr, nullptr},
                      BrokenConfigCase{"LineWithoutEquals", "enabled=1\nsyncing\n", nullptr},
                      BrokenConfigCase{"RepeatedKey", "enabled=1\nenabled=0\n", nullptr},
                      BrokenConfigCase{"NoEnabled", "state=0\n", nullptr},
                      BrokenConfigCase{"EnabledNotANumber", "enabled=yes\n", nullptr},
                      BrokenConfigCase{"EnabledWithBlank", "enabled= 1\n", nullptr},
                      BrokenConfigCase{"ForcedStateNotANumber", "enabled=1\n", "idle\n"},
                      BrokenConfigCase{"ForcedStateWithBlank", "enabled=1\n", " 1\n"},
                      BrokenConfigCase{"ForcedStateTooLarge", "enabled=1\n", "2147483648"},
                      BrokenConfigCase{"ForcedStateOnTwoLines", "enabled=1\n", "1\n\n"},
                      BrokenConfigCase{"ForcedStateEmpty", "enabled=1\n", ""}),
    CaseName<BrokenConfigCase>);

TEST_F(SyncServerStatusTest, FailsOnANulByte) {
  // The length is explicit because a plain literal would end at the NUL: 10 bytes for the first
  // line, 12 for "support_tag=" and 4 for a, NUL, b and newline make 26.
  state_.Write(kConfig, std::string("enabled=1\nsupport_tag=a\0b\n", 26));
  SvrStatus status{};
  EXPECT_LT(mvx_svr_get_status(&status), 0);
}

TEST_F(SyncServerStatusTest, FailsWhenTheFileIsADirectory) {
  // A file written below the path makes the path itself a directory.
  state_.Write(std::string(kConfig) + "/inside", "");
  SvrStatus status{};
  EXPECT_LT(mvx_svr_get_status(&status), 0);
}

TEST_F(SyncServerStatusTest, FailsWhenTheForcedStateIsADirectory) {
  // The server file is valid, so only the forced state can cause the failure.
  state_.Write(kConfig, "enabled=1\n");
  state_.Write(std::string(kForcedState) + "/inside", "");
  SvrStatus status{};
  EXPECT_LT(mvx_svr_get_status(&status), 0);
}

TEST_F(SyncServerStatusTest, FailsWhenTheFaultIsInjected) {
  state_.Write(kConfig, "enabled=1\n");
  state_.InjectFault("mvx_svr_get_status");
  SvrStatus status{};
  errno = 0;
  EXPECT_LT(mvx_svr_get_status(&status), 0);
  EXPECT_EQ(errno, EIO);
}

TEST_F(SyncServerStatusTest, RefusesWithoutRootAndLeavesTheRecordZero) {
  // A valid file with a tag: a read that went on regardless would leave visible values in the
  // record.
  state_.Write(kConfig, "enabled=1\nsupport_tag=x\n");
  // The child reports by exit code, each number naming the check that failed: 1 the read
  // succeeded, 2 another errno, 3 a field was filled, 4 the release refused.
  int outcome = RunAsUnprivileged([] {
    SvrStatus status{};
    errno = 0;
    if (mvx_svr_get_status(&status) >= 0) return 1;
    if (errno != EPERM) return 2;
    if (status.enabled != 0 || status.support_tag != nullptr) return 3;
    return mvx_svr_put_status(&status) == 0 ? 0 : 4;
  });
  EXPECT_EQ(outcome, 0);
}

// Uses no fixture, so it runs without root as well.
TEST(SyncServerStatusReleaseTest, AcceptsAnAllZeroRecordAndRejectsNull) {
  SvrStatus status{};
  EXPECT_EQ(mvx_svr_put_status(&status), 0);
  EXPECT_EQ(mvx_svr_put_status(&status), 0);  // releasing twice frees nothing twice
  EXPECT_LT(mvx_svr_put_status(nullptr), 0);
  EXPECT_LT(mvx_svr_get_status(nullptr), 0);
}

}  // namespace
