// Sessions whose clients go away, on loopback: a slow but live client and a long scan of an
// unchanged tree are kept, and an interrupted transfer's part never takes the place of a file
// that a newer push landed whole (the faulty-link tests cut clients off across a link).
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/rsync_push/connection_slots.h"
#include "tests/rsync_push/rsync_client.h"
#include "tests/rsync_push/rsync_test.h"
#include "tests/rsync_push/source_tree.h"
#include "tests/support/program_command.h"

namespace {

constexpr std::chrono::milliseconds kSilence{2000};
// The resume that the documents give: what an interrupted transfer received waits in a partial
// directory of the destination, and the next push takes it as its basis.
const std::vector<std::string> kResumeOptions{"--partial-dir=.rsync-partial"};

class DeadClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the daemon chroots and takes the data account's ids";
    if (BuiltProgramsAreEmulated()) {
      GTEST_SKIP() << "the emulator passes no tcp_info through, by which the watcher judges a "
                      "session";
    }
    EnterPrivateNamespaces();
  }

  void Start(const std::vector<std::string>& prepareOptions = {},
             std::chrono::milliseconds silence = kSilence) {
    target_ = std::make_unique<SyncTarget>(prepareOptions, silence);
  }

  std::string LockFile() const { return target_->state().root() + "/var/run/rsyncd.lock"; }

  // A push of source's contents running in the background with the extra options.
  std::unique_ptr<SpawnedProgram> StartPush(const SourceTree& source,
                                            const std::vector<std::string>& options) const {
    std::vector<std::string> argv{"rsync", "-a"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(PasswordOption(target_->state().root()));
    argv.push_back(source.root() + "/");
    argv.push_back(ModuleUrl());
    return std::make_unique<SpawnedProgram>(argv);
  }

  // Once the daemon's side of every session has ended the watcher can say no more of them, and
  // stopping it leaves all it said to read.
  void ExpectNoSessionEnded() {
    ASSERT_TRUE(target_->daemon().WaitUntilNoConnection());
    const std::string said = target_->daemon().StopWatcher();
    EXPECT_EQ(said.find("ending the session"), std::string::npos) << said;
  }

  std::unique_ptr<SyncTarget> target_;
};

TEST_F(DeadClientTest, ASlowButLiveClientIsKept) {
  Start();
  SourceTree source;
  // Sixty kilobytes at twenty a second: longer than the bound, sending all the while.
  source.Write("slow.txt", std::string(size_t{60} * 1024, 's'));
  PushResult pushed = Push(target_->state().root(), source.root(), {"--bwlimit=20"});
  EXPECT_EQ(pushed.code, 0) << pushed.output;
  EXPECT_EQ(DifferenceBetween(source.root() + "/slow.txt", target_->Volume() + "/slow.txt"), "");
  ExpectNoSessionEnded();
}

TEST_F(DeadClientTest, ALongScanOfAnUnchangedTreeIsKept) {
  // Its client sends the file list and then nothing while the daemon looks at each of 200,000
  // files, far longer than this bound.
  Start({}, std::chrono::milliseconds(100));
  SourceTree source;
  source.WriteEmptyFiles("tree", 200000);
  PushResult first = Push(target_->state().root(), source.root());
  ASSERT_EQ(first.code, 0) << first.output;
  const auto scanStart = std::chrono::steady_clock::now();
  PushResult unchanged = Push(target_->state().root(), source.root());
  const auto scan = std::chrono::steady_clock::now() - scanStart;
  EXPECT_EQ(unchanged.code, 0) << unchanged.output;
  ExpectNoSessionEnded();
  // Otherwise the bound proved nothing.
  EXPECT_GT(scan, std::chrono::milliseconds(300));
}

TEST_F(DeadClientTest, TheOptionsThatPutAPartInAFilesPlaceAreRefused) {
  Start();
  SourceTree source;
  source.Write("file.txt", "whole\n");
  for (const char* option : {"--partial", "-P", "--inplace", "--append-verify"}) {
    SCOPED_TRACE(option);
    PushResult pushed = Push(target_->state().root(), source.root(), {option});
    EXPECT_NE(pushed.code, 0);
    EXPECT_NE(pushed.output.find("The server is configured to refuse"), std::string::npos)
        << pushed.output;
  }
}

TEST_F(DeadClientTest, AnOlderSessionNeverReplacesTheFileANewerPushLanded) {
  Start();
  SourceTree older;
  older.WriteRandom("file.bin", 8, 3);
  std::unique_ptr<SpawnedProgram> stalled =
      StartPush(older, {"--partial-dir=.rsync-partial", "--bwlimit=2048"});
  ASSERT_TRUE(WaitForArrival(target_->Volume(), "file.bin", 1 << 20));
  stalled->Kill(SIGSTOP);
  // The newer push lands the whole file while the older session still lives.
  SourceTree newer;
  newer.WriteRandom("file.bin", 8, 4);
  PushResult pushed = Push(target_->state().root(), newer.root(), kResumeOptions);
  ASSERT_EQ(pushed.code, 0) << pushed.output;
  ASSERT_TRUE(target_->daemon().WatcherSays("ending the session"))
      << target_->daemon().WatcherOutput();
  ASSERT_TRUE(target_->daemon().WaitUntilNoConnection());
  EXPECT_EQ(DifferenceBetween(newer.root() + "/file.bin", target_->Volume() + "/file.bin"), "");
  stalled->Kill(SIGKILL);
}

}  // namespace
