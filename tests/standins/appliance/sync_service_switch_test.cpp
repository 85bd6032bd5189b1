// libquavsdk's service switch on a state directory: it records the setting in the sync server file
// and keeps the rest of the file, and every failure comes from an arranged state.
#include <errno.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/quavsdk.h"
#include "state_directory.h"

namespace {

using quav_sim_test::StateDirectory;

// Calls the switch on a sync server file with known text and compares the whole file afterwards. A
// successful call must set enabled, reset state to 0 and carry the comment and the tag over; a
// failed one must return a negative value and leave the file as it was. The switch finds the file
// through the environment variable that StateDirectory sets, so state_ has to exist before any
// call.
constexpr char kConfig[] = "/etc/config/mvx.conf";
// state=1 makes the reset visible: with state=0 here, a switch that never touched the line would
// pass as well.
constexpr char kSyncingConfig[] = "# sync server\nenabled=0\nstate=1\nsupport_tag=TAG\n";

class SyncServiceSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test's body from running.
    if (geteuid() != 0) GTEST_SKIP() << "the switch needs effective uid 0";
    state_.Write(kConfig, kSyncingConfig);
  }
  StateDirectory state_;
};

TEST_F(SyncServiceSwitchTest, SwitchingOnRecordsEnabledAndIdle) {
  ASSERT_GE(QUAVUISetMVX(1, 0, 0), 0);
  EXPECT_EQ(state_.Read(kConfig), "# sync server\nenabled=1\nstate=0\nsupport_tag=TAG\n");
}

TEST_F(SyncServiceSwitchTest, SwitchingOffRecordsDisabledAndKeepsTheTag) {
  state_.Write(kConfig, "enabled=1\nstate=1\nsupport_tag=\n");
  ASSERT_GE(QUAVUISetMVX(0, 0, 0), 0);
  EXPECT_EQ(state_.Read(kConfig), "enabled=0\nstate=0\nsupport_tag=\n");
  ASSERT_GE(QUAVUISetMVX(0, 0, 0), 0);  // switching off what is off succeeds
  EXPECT_EQ(state_.Read(kConfig), "enabled=0\nstate=0\nsupport_tag=\n");
}

TEST_F(SyncServiceSwitchTest, RejectsArgumentsOutsideTheContract) {
  // Each row has one bad argument: the first may be only 0 or 1, the other two must be 0. The last
  // row shows that this holds for switching off too.
  const int cases[][3] = {{2, 0, 0}, {-1, 0, 0}, {1, 1, 0}, {1, 0, 1}, {0, 0, -1}};
  for (const auto& arguments : cases) {
    SCOPED_TRACE(testing::Message()
                 << arguments[0] << ", " << arguments[1] << ", " << arguments[2]);
    errno = 0;
    EXPECT_EQ(QUAVUISetMVX(arguments[0], arguments[1], arguments[2]), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(state_.Read(kConfig), kSyncingConfig);
}

TEST_F(SyncServiceSwitchTest, FailsOnAFileItCannotReadBackAndLeavesItAlone) {
  // In turn: no state line, no enabled line, a state that is not a number, and a line without an
  // equals sign.
  const char* broken[] = {"enabled=0\n", "state=0\n", "enabled=0\nstate=idle\n",
                          "enabled=0\nstate=0\nsyncing\n"};
  for (const char* config : broken) {
    SCOPED_TRACE(config);
    state_.Write(kConfig, config);
    EXPECT_LT(QUAVUISetMVX(1, 0, 0), 0);
    EXPECT_EQ(state_.Read(kConfig), config);
  }
}

TEST_F(SyncServiceSwitchTest, FailsWhenTheFileIsMissing) {
  state_.Remove(kConfig);
  EXPECT_LT(QUAVUISetMVX(1, 0, 0), 0);
  // The switch must not create the file in place of the missing one.
  EXPECT_FALSE(state_.Exists(kConfig));
}

TEST_F(SyncServiceSwitchTest, FailsWhenTheFaultIsInjected) {
  // The file and the arguments are good, so the failure can come only from the injected fault.
  state_.InjectFault("QUAVUISetMVX");
  errno = 0;
  EXPECT_LT(QUAVUISetMVX(1, 0, 0), 0);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(state_.Read(kConfig), kSyncingConfig);
}

TEST_F(SyncServiceSwitchTest, LeavesNoTemporaryFileBehind) {
  ASSERT_GE(QUAVUISetMVX(1, 0, 0), 0);
  // The lock file is expected to stay beside the configuration; any further name in the listing
  // fails the test.
  EXPECT_EQ(quav_sim_test::ListDirectory(state_.PathOf("/etc/config")),
            ".mvx.conf.lock\nmvx.conf\n");
}

TEST_F(SyncServiceSwitchTest, RefusesWithoutRootAndChangesNothing) {
  // The child's exit status tells the outcomes apart: 0 for the expected refusal, 1 when the
  // switch succeeded, 2 for another errno, and 100 when the ids could not be switched. The parent,
  // still root, then reads the file back.
  int outcome = quav_sim_test::RunAsUnprivileged([] {
    errno = 0;
    if (QUAVUISetMVX(1, 0, 0) >= 0) return 1;
    return errno == EPERM ? 0 : 2;
  });
  EXPECT_EQ(outcome, 0);
  EXPECT_EQ(state_.Read(kConfig), kSyncingConfig);
}

}  // namespace
