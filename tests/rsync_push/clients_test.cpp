// Who may push, and how many at once: the support tag's limit, the password, and what a client
// that is refused leaves on the volume (nothing).
#include <memory>
#include <string>
#include <vector>

#include "tests/rsync_push/rsync_client.h"
#include "tests/rsync_push/rsync_test.h"
#include "tests/rsync_push/source_tree.h"
#include "tests/support/directory_listing.h"

namespace {

// Pushes files with real rsync clients to a sync server whose support tag sets how many may
// transfer at once, then checks exit codes, refusal messages and the exact listing of the volume.
// Held pushes keep a session open at a chosen point, so that other clients meet a server that is
// busy for certain rather than by timing. The parameterized cases reuse the same source tree with
// bad credentials and expect the volume to stay empty.
class ClientsTest : public RsyncTest {
 protected:
  void SetUp() override {
    RsyncTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be checked here
    // before going on.
    if (IsSkipped()) return;
    // Two files, so that the volume's listing shows which client got through: the first client
    // finishes with first.txt, its rivals with second.txt.
    source_.Write("first.txt", "1\n");
    source_.Write("second.txt", "2\n");
  }

  // Switches the server on again with this tag: the switch reads it.
  void SwitchOnWithTag(const std::string& tag) {
    target_->state().Write("etc/config/mvx.conf", "enabled=0\nsupport_tag=" + tag + "\n");
    ASSERT_TRUE(target_->Switch(true));
  }

  SourceTree source_;
};

TEST_F(ClientsTest, WithTheSingleSourceTagASecondClientIsRefusedWhileOneTransfers) {
  SwitchOnWithTag("MVXSINGLE-SRC");
  EXPECT_EQ(target_->Call("get")["data"]["is_multi_client"], false);
  HeldPush first(target_->state().root(), source_.root());
  ASSERT_TRUE(first.held()) << first.output();
  PushResult second = Push(target_->state().root(), source_.root());
  EXPECT_NE(second.code, 0);
  // The admission program's refusal, in the daemon's words.
  EXPECT_NE(second.output.find("max connections (1) reached -- try again later"), std::string::npos)
      << second.output;
  EXPECT_EQ(first.Finish({"first.txt"}), 0) << first.output();
  // The refused client offered the whole tree, so a second.txt here would mean that it had written
  // something.
  EXPECT_EQ(ListDirectory(target_->Volume()), "first.txt\n");
}

TEST_F(ClientsTest, WithTheSingleSourceTagABurstOfFiftyClientsIsRefusedWhileOneTransfers) {
  SwitchOnWithTag("MVXSINGLE-SRC");
  HeldPush first(target_->state().root(), source_.root());
  ASSERT_TRUE(first.held()) << first.output();
  // All fifty authenticate and reach the admission before any is let go.
  std::vector<std::unique_ptr<HeldPush>> burst;
  burst.reserve(50);
  for (int client = 0; client < 50; ++client) {
    // Each push is started without waiting for it, so that the fifty overlap; the next loop waits
    // for them.
    burst.push_back(
        std::make_unique<HeldPush>(target_->state().root(), source_.root(), HeldPush::kDoNotWait));
  }
  for (const auto& push : burst) ASSERT_TRUE(push->WaitUntilHeld()) << push->output();
  for (const auto& push : burst) {
    EXPECT_NE(push->Finish({"second.txt"}), 0);
    EXPECT_NE(push->output().find("max connections (1) reached -- try again later"),
              std::string::npos)
        << push->output();
  }
  // Fifty refusals must not end or hide the session that still holds the one slot.
  EXPECT_EQ(target_->Status(), "syncing");
  EXPECT_EQ(first.Finish({"first.txt"}), 0) << first.output();
  EXPECT_EQ(ListDirectory(target_->Volume()), "first.txt\n");
}

TEST_F(ClientsTest, WithTheMultiSourceTagTwoClientsBothFinish) {
  SwitchOnWithTag("MVXMULTI-SRC-SUPPORT");
  EXPECT_EQ(target_->Call("get")["data"]["is_multi_client"], true);
  HeldPush first(target_->state().root(), source_.root());
  HeldPush second(target_->state().root(), source_.root());
  // Both must be held at the same time; two pushes that ran one after the other would not show
  // that the tag admits two.
  ASSERT_TRUE(first.held() && second.held()) << first.output() << second.output();
  EXPECT_EQ(second.Finish({"second.txt"}), 0) << second.output();
  EXPECT_EQ(first.Finish({"first.txt"}), 0) << first.output();
  EXPECT_EQ(ListDirectory(target_->Volume()), "first.txt\nsecond.txt\n");
}

struct RefusedCase {
  const char* name;
  std::string user;                      // in the module's address
  std::vector<std::string> environment;  // for the client
  bool passwordFile;                     // give the state's password file
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RefusedCase.
void PrintTo(const RefusedCase& c, std::ostream* out) {
  *out << c.name;
}

class RefusedClientTest : public ClientsTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedClientTest, IsRefusedAndWritesNothing) {
  const RefusedCase& c = GetParam();
  std::vector<std::string> argv{"rsync", "-a"};
  // With OtherUserWithThePassword the client gets the password file but logs in as root, so the
  // refusal comes from the user's name and not from a missing password.
  if (c.passwordFile) argv.push_back(PasswordOption(target_->state().root()));
  // The trailing slash makes rsync send the directory's contents, not the directory itself.
  argv.push_back(source_.root() + "/");
  argv.push_back(ModuleUrl(c.user));
  SpawnedProgram::Options options;
  options.environment = c.environment;
  options.newSession = true;  // no terminal to ask for a password on: it reads an empty one
  CapturedRun run = RunCapturingOutput(argv, options);
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.output.find("@ERROR: auth failed on module mvx"), std::string::npos) << run.output;
  EXPECT_EQ(ListDirectory(target_->Volume()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Clients, RefusedClientTest,
    ::testing::Values(RefusedCase{"WrongPassword", "mvx", {"RSYNC_PASSWORD=wrong"}, false},
                      RefusedCase{"NoPassword", "mvx", {}, false},
                      RefusedCase{"OtherUserWithThePassword", "root", {}, true},
                      RefusedCase{"NoUserInTheAddress", "", {}, false}),
    [](const ::testing::TestParamInfo<RefusedCase>& case_info) {
      // The name becomes part of the test's name, so it must be unique and hold only letters,
      // digits and underscores.
      return std::string(case_info.param.name);
    });

TEST_F(ClientsTest, TheModuleIsNotListedToAnonymousClients) {
  CapturedRun run = RunCapturingOutput(
      {"rsync", "rsync://127.0.0.1:" + std::to_string(RsyncDaemon::kPort) + "/"});
  EXPECT_EQ(run.exit_code, 0);
  // Listing succeeds even with no module to show, so the empty output, not the exit code, proves
  // that the module is hidden.
  EXPECT_EQ(run.output, "");
}

}  // namespace
