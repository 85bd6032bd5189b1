// Floods of connections that name the module and never authenticate, each a root process of the
// daemon's until its timeout: with the daemon in a group of 1,000 tasks, as a service's TasksMax
// gives it, the state's bound keeps a flood from one address to its share, so a client at another
// address still pushes while it runs and no fork is refused; and floods from several addresses
// together stay within the bound in all.
#include <memory>
#include <sstream>
#include <string>

#include "tests/faulty_link/appliance_daemon.h"
#include "tests/faulty_link/faulty_link_test.h"
#include "tests/faulty_link/link_network.h"
#include "tests/faulty_link/pids_cgroup.h"
#include "tests/rsync_push/source_tree.h"
#include "tests/support/child_process.h"

namespace {

constexpr int kGroupTasks = 1000;

class ConnectionFloodTest : public FaultyLinkTest {
 protected:
  void SetUp() override {
    if (geteuid() == 0) {
      std::string reason;
      group_ = PidsCgroup::Make(kGroupTasks, &reason);
      if (!group_) GTEST_SKIP() << "no pids group: " << reason;
    }
    FaultyLinkTest::SetUp();
  }

  // The daemon and all it starts go before the group does.
  void TearDown() override {
    clients_.clear();
    appliance_.reset();
  }

  Appliance::Options ApplianceOptions() const override {
    Appliance::Options options;
    options.prepareOptions = bound_;
    options.daemonGroup = group_.get();
    return options;
  }

  // Starts a flood from that host, on a link fast enough to open thousands of connections a
  // second, and returns once the bound refuses it.
  std::unique_ptr<SpawnedProgram> StartFlood(ClientHost& host) {
    host.link().SetDelay(1, 0);
    SpawnedProgram::Options options;
    options.input = SpawnedProgram::kPipe;
    auto flood = std::make_unique<SpawnedProgram>(
        host.Command({CONNECTION_FLOOD_PATH, kApplianceAddress,
                      std::to_string(ApplianceDaemon::kPort), "mvx"}),
        options);
    EXPECT_TRUE(flood->WaitForOutput("refused after holding")) << flood->output();
    return flood;
  }

  // Stops the flood opening connections: how many it got, which it holds until it ends.
  static long Held(SpawnedProgram& flood) {
    flood.WriteInput("stop\n");
    EXPECT_TRUE(flood.WaitForOutput(": stopped")) << flood.output();
    long held = -1;
    long refused = -1;
    const std::string& output = flood.output();
    const auto at = output.rfind("held ");
    if (at != std::string::npos) {
      // "held N, refused M: stopped"
      std::istringstream line(output.substr(at + 5));
      std::string refusedWord;
      line >> held;
      line.ignore(1);  // the comma
      line >> refusedWord >> refused;
    }
    EXPECT_GT(refused, 0) << output;
    return held;
  }

  std::vector<std::string> bound_;
  std::unique_ptr<PidsCgroup> group_;
};

TEST_F(ConnectionFloodTest, AFloodFromOneAddressLeavesAClientAtAnotherPushing) {
  auto flood = StartFlood(AddClient());
  SourceTree source;
  source.Write("note.txt", "pushed during a flood\n");
  auto push = StartPush(*client_, source.root());
  EXPECT_EQ(push->Wait(), 0) << push->output();
  EXPECT_EQ(DifferenceBetween(source.root() + "/note.txt", appliance_->Volume() + "/note.txt"), "");
  EXPECT_EQ(Held(*flood), 16);  // prepare-state's default per address
  EXPECT_EQ(flood->Wait(), 0) << flood->output();
  EXPECT_EQ(group_->RefusedForks(), 0);
}

class ConnectionsInAllTest : public ConnectionFloodTest {
 protected:
  ConnectionsInAllTest() {
    bound_ = {"--rsync-connections", "20", "--rsync-connections-per-address", "12"};
  }
};

TEST_F(ConnectionsInAllTest, FloodsFromSeveralAddressesStayWithinTheBoundInAll) {
  auto first = StartFlood(AddClient());
  auto second = StartFlood(AddClient());
  // The daemon and one process for each connection it took.
  EXPECT_LE(group_->Current(), 1 + 20);
  // Both stop before either lets a connection go.
  const long firstHeld = Held(*first);
  const long secondHeld = Held(*second);
  EXPECT_EQ(firstHeld, 12);
  EXPECT_EQ(firstHeld + secondHeld, 20);
  EXPECT_EQ(first->Wait(), 0) << first->output();
  EXPECT_EQ(second->Wait(), 0) << second->output();
  EXPECT_EQ(group_->RefusedForks(), 0);
}

}  // namespace
