// The sync server against its own clients: one with the password that pushes what the daemon would
// read after chrooting, or a tree that would shut the module; one without that holds connections
// and never authenticates, or fails to log in again and again; one that stalls; and the host's
// account reading what the daemon keeps.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/rsync_push/rsync_client.h"
#include "tests/rsync_push/rsync_test.h"
#include "tests/rsync_push/source_tree.h"
#include "tests/support/directory_listing.h"

namespace {

namespace fs = std::filesystem;

class BoundaryTest : public RsyncTest {
 protected:
  // Pushes a one-file tree and says whether it landed.
  bool APushLands(const std::string& name) const {
    SourceTree tree;
    tree.Write(name, "lands\n");
    PushResult push = Push(target_->state().root(), tree.root());
    return push.code == 0 && fs::exists(target_->Volume() + "/" + name);
  }

  enum Part { kOutsideTheLogs, kTheLogs };
  // The bytes of the state outside the volumes, what the appliance itself keeps: its logs, or the
  // rest.
  uintmax_t StateBytes(Part part) const {
    uintmax_t bytes = 0;
    const fs::path share = fs::path(target_->state().root()) / "share";
    const fs::path logs = fs::path(target_->state().root()) / "var/log";
    for (auto entry = fs::recursive_directory_iterator(target_->state().root());
         entry != fs::recursive_directory_iterator(); ++entry) {
      if (entry->path() == share) {
        entry.disable_recursion_pending();
      } else if (entry->is_regular_file() &&
                 (entry->path().parent_path() == logs) == (part == kTheLogs)) {
        bytes += entry->file_size();
      }
    }
    return bytes;
  }
};

TEST_F(BoundaryTest, PushedOptionFilesAndProgramsChangeNoLaterConnection) {
  // The daemon's option parser reads /etc/popt, /etc/popt.d/* and ~/.popt after chrooting; an alias
  // there would make every later connection run the pushed program.
  SourceTree implant;
  const std::string alias = "rsync exec --server /implant\n";
  implant.Write("etc/popt", alias);
  implant.Write("etc/popt.d/rsync", alias);
  implant.Write("root/.popt", alias);
  implant.Write("implant", "#!/bin/sh\ntouch /implant-ran\n");
  ASSERT_EQ(chmod((implant.root() + "/implant").c_str(), 0755), 0);
  PushResult push = Push(target_->state().root(), implant.root());
  ASSERT_EQ(push.code, 0) << push.output;
  EXPECT_TRUE(fs::exists(target_->Volume() + "/etc/popt"));

  EXPECT_TRUE(APushLands("after.txt"));
  EXPECT_FALSE(fs::exists(target_->Volume() + "/implant-ran"));
  // The chroot's top holds the sync folder alone, and the data account cannot add to it.
  EXPECT_EQ(ListDirectory(target_->state().root() + "/share/DataVol1"), "mvx\n");
  struct stat top {};
  ASSERT_EQ(stat((target_->state().root() + "/share/DataVol1").c_str(), &top), 0);
  EXPECT_EQ(top.st_uid, 0u);
  EXPECT_EQ(top.st_mode & 022, 0u);
}

TEST_F(BoundaryTest, APushedTreeCannotShutTheModule) {
  // A top directory without its owner's rights, and the directory that would turn munged links
  // back on.
  SourceTree closed;
  closed.Write("rsyncd-munged/x", "x\n");
  ASSERT_EQ(chmod(closed.root().c_str(), 0), 0);
  PushResult push = Push(target_->state().root(), closed.root());
  ASSERT_EQ(chmod(closed.root().c_str(), 0755), 0);
  EXPECT_EQ(push.code, 0) << push.output;
  EXPECT_TRUE(APushLands("after.txt"));
  ASSERT_TRUE(target_->Switch(false));
  ASSERT_TRUE(target_->Switch(true));
  EXPECT_TRUE(APushLands("again.txt"));
}

// A connection that names the module and never answers, as a client without the password can
// hold any number of.
int SilentConnection() {
  int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(RsyncDaemon::kPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string greeting = "@RSYNCD: 32.0 sha512 md5\nmvx\n";
  if (socket < 0 || connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      write(socket, greeting.data(), greeting.size()) != static_cast<ssize_t>(greeting.size())) {
    if (socket >= 0) close(socket);
    return -1;
  }
  // The daemon's answer to the module's name: it has taken a connection slot for it.
  char answer[256];
  std::string heard;
  while (heard.find("AUTHREQD") == std::string::npos) {
    ssize_t got = read(socket, answer, sizeof(answer));
    if (got <= 0) break;
    heard.append(answer, static_cast<size_t>(got));
  }
  return socket;
}

TEST_F(BoundaryTest, ConnectionsThatNeverAuthenticateKeepNoClientOut) {
  for (const std::string tag : {"MVXSINGLE-SRC", "MVXMULTI-SRC-SUPPORT"}) {
    SCOPED_TRACE(tag);
    target_->state().Write("etc/config/mvx.conf", "enabled=0\nsupport_tag=" + tag + "\n");
    ASSERT_TRUE(target_->Switch(true));
    std::vector<int> silent;
    silent.reserve(24);
    for (int i = 0; i < 24; ++i) silent.push_back(SilentConnection());
    EXPECT_TRUE(APushLands("past-the-silent-" + tag));
    for (int socket : silent) {
      EXPECT_GE(socket, 0);
      if (socket >= 0) close(socket);
    }
  }
}

TEST_F(BoundaryTest, TheHostsAccountLockingWhatItCanOpenKeepsNoClientOut) {
  // Every file of the daemon's run directory that the account can open, locked as tightly as it
  // can, for as long as the pushes take; the daemon's lock file, where the slots are, is not one.
  const std::string lockEverything =
      "for f in \"$0\"/* \"$0\"/.[!.]*; do exec {fd}<\"$f\" 2>/dev/null && flock -xn \"$fd\" && "
      "echo \"holds $f\"; done; echo holding; exec cat >/dev/null";
  // It holds them until its input, the test's pipe, closes at the test's end.
  SpawnedProgram::Options holding;
  holding.input = SpawnedProgram::kPipe;
  SpawnedProgram holder({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "bash",
                         "-c", lockEverything, target_->state().root() + "/var/run"},
                        holding);
  ASSERT_TRUE(holder.WaitForOutput("holding\n")) << holder.output();
  EXPECT_EQ(holder.output().find("rsyncd.lock"), std::string::npos) << holder.output();
  SourceTree source;
  source.Write("file.txt", "lands\n");
  HeldPush first(target_->state().root(), source.root());
  ASSERT_TRUE(first.held()) << first.output();
  EXPECT_EQ(target_->Status(), "syncing");
  EXPECT_EQ(first.Finish({"file.txt"}), 0) << first.output();
  EXPECT_TRUE(APushLands("second.txt"));
}

TEST_F(BoundaryTest, FailedLoginsAreLoggedWithinTheBoundAndTheHostsAccountReadsNoLog) {
  ASSERT_TRUE(APushLands("Payroll-2026-layoffs"));
  const uintmax_t before = StateBytes(kOutsideTheLogs);
  SourceTree tree;
  tree.Write("x", "x\n");
  // Each refusal is logged with its user's name: far more than the log's bound in all.
  const std::string user(2000, 'u');
  for (int i = 0; i < 100; ++i) {
    SpawnedProgram::Options options;
    options.environment = {"RSYNC_PASSWORD=wrong"};
    ASSERT_NE(
        RunCapturingOutput({"rsync", "-a", tree.root() + "/", ModuleUrl(user)}, options).exit_code,
        0);
  }
  EXPECT_EQ(StateBytes(kOutsideTheLogs), before);
  // The watcher says when it has kept the log within its bound.
  const std::string log = target_->state().root() + "/var/log/rsyncd.log";
  ASSERT_TRUE(target_->daemon().WatcherSays("kept " + log + " within its bound"))
      << target_->daemon().WatcherOutput();
  EXPECT_LE(fs::file_size(log), RsyncDaemon::kLogBytes);
  EXPECT_LE(StateBytes(kTheLogs), 3 * RsyncDaemon::kLogBytes);
  std::ifstream older(log + ".1");
  const std::string kept((std::istreambuf_iterator<char>(older)), std::istreambuf_iterator<char>());
  EXPECT_NE(kept.find("auth failed on module mvx from localhost (127.0.0.1) for uuu"),
            std::string::npos);
  // Nothing the host's account can read names what clients pushed.
  CapturedRun found =
      RunCapturingOutput({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "grep",
                          "-rl", "Payroll", target_->state().root()});
  EXPECT_NE(found.exit_code, 0) << found.output;
}

class StalledSessionTest : public RsyncTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the daemon chroots and takes the data account's ids";
    EnterPrivateNamespaces();
    // The daemon's timeout, shortened from its 30 s.
    target_ = std::make_unique<SyncTarget>(std::vector<std::string>{"--rsync-timeout", "2"});
  }
};

TEST_F(StalledSessionTest, EndsAtTheDaemonsTimeoutAndHoldsNoSlot) {
  SourceTree source;
  source.Write("stalled.txt", "never sent\n");
  HeldPush stalled(target_->state().root(), source.root());
  ASSERT_TRUE(stalled.held()) << stalled.output();
  EXPECT_EQ(target_->Status(), "syncing");
  ASSERT_TRUE(target_->Switch(false));
  // The client says nothing more: the daemon ends the session, its processes with it.
  EXPECT_TRUE(target_->daemon().WaitUntilNoConnection());
  ASSERT_TRUE(target_->Switch(true));
  EXPECT_EQ(target_->Status(), "idle");
  EXPECT_NE(stalled.Finish({"stalled.txt"}), 0);
  EXPECT_FALSE(fs::exists(target_->Volume() + "/stalled.txt"));
}

}  // namespace
