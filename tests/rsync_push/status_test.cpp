// What get answers about real transfers: syncing while one runs, idle once it has ended, however
// it ended, and a tester's forced state over the daemon's.
#include <string>

#include "tests/rsync_push/rsync_client.h"
#include "tests/rsync_push/rsync_test.h"
#include "tests/rsync_push/source_tree.h"

namespace {

// Holds rsync pushes open in mid-transfer and asks the web API for the status while they wait
// there. Where a test ends its pushes, by finishing or killing them, it waits until the daemon has
// no connection left before it expects idle, since the client's end and the daemon's are separate
// events. The forced-state test leaves its push held instead.
class StatusTest : public RsyncTest {
 protected:
  void SetUp() override {
    RsyncTest::SetUp();
    // A skip in the base SetUp only leaves that function, so this one has to stop by itself.
    if (IsSkipped()) return;
    source_.Write("file.txt", "sent\n");
  }
  SourceTree source_;
};

TEST_F(StatusTest, SyncingWhileATransferRunsAndIdleOnceItHasEnded) {
  EXPECT_EQ(target_->Status(), "idle");
  HeldPush push(target_->state().root(), source_.root());
  ASSERT_TRUE(push.held()) << push.output();
  EXPECT_EQ(target_->Status(), "syncing");
  EXPECT_EQ(push.Finish({"file.txt"}), 0) << push.output();
  ASSERT_TRUE(target_->daemon().WaitUntilNoConnection());
  EXPECT_EQ(target_->Status(), "idle");
}

TEST_F(StatusTest, IdleOnceTheClientWasKilledMidTransfer) {
  HeldPush push(target_->state().root(), source_.root());
  ASSERT_TRUE(push.held()) << push.output();
  EXPECT_EQ(target_->Status(), "syncing");
  push.Kill();
  ASSERT_TRUE(target_->daemon().WaitUntilNoConnection());
  EXPECT_EQ(target_->Status(), "idle");
}

TEST_F(StatusTest, SeveralTransfersAreSyncingUntilTheLastHasEnded) {
  HeldPush first(target_->state().root(), source_.root());
  HeldPush second(target_->state().root(), source_.root());
  ASSERT_TRUE(first.held() && second.held()) << first.output() << second.output();
  // No wait follows this kill: the second push is still held, so the answer must be syncing
  // whether or not the daemon has noticed the first client's death.
  first.Kill();
  EXPECT_EQ(target_->Status(), "syncing");
  EXPECT_EQ(second.Finish({"file.txt"}), 0) << second.output();
  ASSERT_TRUE(target_->daemon().WaitUntilNoConnection());
  EXPECT_EQ(target_->Status(), "idle");
}

TEST_F(StatusTest, TheTestersForcedStateComesBeforeTheDaemons) {
  HeldPush push(target_->state().root(), source_.root());
  ASSERT_TRUE(push.held()) << push.output();
  target_->state().Write("sim/sync_state", "2\n");
  EXPECT_EQ(target_->Status(), "unknown");
  // With the push still held the daemon's own state is syncing, so idle here can come only from
  // the file.
  target_->state().Write("sim/sync_state", "0\n");
  EXPECT_EQ(target_->Status(), "idle");
  target_->state().Write("sim/sync_state", "idle\n");
  EXPECT_EQ(target_->Status(), "601");
}

}  // namespace
