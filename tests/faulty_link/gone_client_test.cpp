// Clients that go away across the link: a partitioned or stopped client's session is let go once
// its client has sent nothing for the bound, its slot going to the next client; after the heal
// the documented resume sends only what is missing; and an older session never replaces the file
// that a newer push landed.
#include <chrono>
#include <string>
#include <vector>

#include "tests/faulty_link/faulty_link_test.h"
#include "tests/rsync_push/connection_slots.h"
#include "tests/rsync_push/source_tree.h"
#include "tests/support/program_command.h"

namespace {

constexpr int kSilenceSeconds = 2;
constexpr long long kSize = 3 << 20;
// The resume that the documents give.
constexpr char kResume[] = "--partial-dir=.rsync-partial";

class GoneClientTest : public FaultyLinkTest {
 protected:
  void SetUp() override {
    if (BuiltProgramsAreEmulated()) {
      GTEST_SKIP() << "the emulator passes no tcp_info through, by which the watcher judges a "
                      "session";
    }
    FaultyLinkTest::SetUp();
  }

  // Whether the sync server lets one source client sync at a time.
  virtual bool SingleClient() const { return false; }

  Appliance::Options ApplianceOptions() const override {
    Appliance::Options options;
    options.clientSilenceSeconds = kSilenceSeconds;
    if (SingleClient()) options.prepareOptions.push_back("--single-client");
    return options;
  }

  // A push of a file that takes a few seconds, once some of it has arrived.
  std::unique_ptr<ClientPush> StartSlowPush(ClientHost& client, const SourceTree& source) {
    client.link().SetDelay(5, 1);
    auto push = StartPush(client, source.root(), {{kResume, "--bwlimit=400"}, false, {}});
    EXPECT_TRUE(WaitForArrival(appliance_->Volume(), "file.bin", 256 << 10)) << push->output();
    return push;
  }

  // Waits until the appliance has ended the session and every process of it has gone.
  void WaitUntilLetGo() {
    ASSERT_TRUE(appliance_->daemon().WatcherSays("ending the session"));
    ASSERT_TRUE(appliance_->daemon().WaitUntilNoConnection());
    EXPECT_EQ(appliance_->Status(), "idle");
  }

  // A push from another host on a healthy link of its own lands.
  void ANextClientGetsIn() {
    SourceTree note;
    note.Write("note.txt", "next\n");
    auto next = StartPush(AddClient(), note.root());
    EXPECT_EQ(next->Wait(), 0) << next->output();
  }
};

class GoneClientOfEitherTagTest : public GoneClientTest,
                                  public ::testing::WithParamInterface<bool> {
 protected:
  bool SingleClient() const override { return GetParam(); }
};

TEST_P(GoneClientOfEitherTagTest, APartitionedPushIsLetGoAndResumesWithWhatIsMissingOnceHealed) {
  SourceTree source;
  source.WriteRandom("file.bin", 3, 11);
  auto cut = StartSlowPush(*client_, source);
  client_->link().StartPartition();
  WaitUntilLetGo();
  ANextClientGetsIn();
  client_->link().Heal();
  cut->Kill();
  auto resumed = StartPush(*client_, source.root(), {{kResume}, false, {}});
  ASSERT_EQ(resumed->Wait(), 0) << resumed->output();
  EXPECT_EQ(DifferenceBetween(source.root() + "/file.bin", appliance_->Volume() + "/file.bin"), "");
  const long long literal = resumed->StatsFigure("Literal data");
  EXPECT_GT(literal, 0) << resumed->output();
  EXPECT_LT(literal, kSize) << resumed->output();
}

TEST_P(GoneClientOfEitherTagTest, AStoppedClientIsLetGo) {
  SourceTree source;
  source.WriteRandom("file.bin", 3, 12);
  auto stopped = StartSlowPush(*client_, source);
  stopped->Pause();
  WaitUntilLetGo();
  ANextClientGetsIn();
  stopped->Kill();
}

INSTANTIATE_TEST_SUITE_P(BothTags, GoneClientOfEitherTagTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& tag) {
                           return tag.param ? "SingleClient" : "MultiClient";
                         });

// The newer push runs beside the older session, so the server accepts several clients.
TEST_F(GoneClientTest, AnOlderSessionNeverReplacesTheFileANewerPushLanded) {
  SourceTree older;
  older.WriteRandom("file.bin", 3, 13);
  auto cut = StartSlowPush(*client_, older);
  client_->link().StartPartition();
  SourceTree newer;
  newer.WriteRandom("file.bin", 3, 14);
  auto landed = StartPush(AddClient(), newer.root(), {{kResume}, false, {}});
  ASSERT_EQ(landed->Wait(), 0) << landed->output();
  WaitUntilLetGo();
  client_->link().Heal();
  cut->Kill();
  EXPECT_EQ(DifferenceBetween(newer.root() + "/file.bin", appliance_->Volume() + "/file.bin"), "");
}

}  // namespace
