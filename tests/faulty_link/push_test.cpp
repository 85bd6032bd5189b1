// A push across a link that delays and loses frames arrives whole, and get says syncing while it
// runs and idle once it has ended.
#include <chrono>

#include "tests/faulty_link/faulty_link_test.h"
#include "tests/rsync_push/source_tree.h"

namespace {

using std::chrono::milliseconds;

TEST_F(FaultyLinkTest, APushAcrossDelayAndLossArrivesWholeAndIsSyncingWhileItRuns) {
  SourceTree source;
  source.WriteLarge("video.bin", 3);
  FaultyLink& link = client_->link();
  // The link's default delay, 50 ± 10 ms each way, holds for the round trip (a millisecond each
  // way to spare for the filter's timer).
  EXPECT_GE(link.RoundTrip(), milliseconds(2 * (FaultyLink::kDefaultDelayMilliseconds -
                                                FaultyLink::kDefaultJitterMilliseconds - 1)));
  link.SetLoss(5);

  EXPECT_EQ(appliance_->Status(), "idle");
  auto push = StartPush(*client_, source.root(), {{}, /*held=*/true, {}});
  ASSERT_TRUE(push->held()) << push->output();
  EXPECT_EQ(appliance_->Status(), "syncing");
  push->Release({"video.bin"});
  ASSERT_EQ(push->Wait(), 0) << push->output();

  EXPECT_EQ(DifferenceBetween(source.root() + "/video.bin", appliance_->Volume() + "/video.bin"),
            "");
  EXPECT_EQ(push->StatsFigure("Literal data"), 3 << 20) << push->output();
  // Frames were lost on the way, and TCP sent them again.
  EXPECT_GT(link.DroppedFrames(), 0);
  ASSERT_TRUE(appliance_->daemon().WaitUntilNoConnection());
  EXPECT_EQ(appliance_->Status(), "idle");
}

}  // namespace
