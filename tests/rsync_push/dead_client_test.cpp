// Sessions whose clients go away: a stopped client's session is ended once its client has sent
// nothing for the bound and its processes did no work, which frees its slot; a slow but live client
// is kept; and an interrupted transfer's part never takes the place of a file that a newer push
// landed whole, while the resume sends only what is missing.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/rsync_push/connection_slots.h"
#include "tests/rsync_push/rsync_client.h"
#include "tests/rsync_push/rsync_test.h"
#include "tests/rsync_push/source_tree.h"

namespace {

constexpr std::chrono::milliseconds kSilence{2000};
// The resume that the documents give: what an interrupted transfer received waits in a partial
// directory of the destination, and the next push takes it as its basis.
const std::vector<std::string> kResumeOptions{"--partial-dir=.rsync-partial"};

// Waits until the receiver's temporary file for name in directory (".name.XXXXXX") holds at least
// bytes; the receiver says nothing of its progress, so this looks again until it does.
bool WaitForArrival(const std::string& directory, const std::string& name, std::uintmax_t bytes) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
      const std::string found = entry.path().filename().string();
      if (found.rfind("." + name + ".", 0) == 0 && entry.file_size(error) >= bytes) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class DeadClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the daemon chroots and takes the data account's ids";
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

  // Stops a client in the middle of its transfer, once it is admitted, and waits until the
  // appliance has ended its session and every process of it has gone.
  void StopAndWaitForTheEnd(SpawnedProgram* client) {
    ASSERT_TRUE(WaitUntilAdmitted(LockFile(), 1));
    client->Kill(SIGSTOP);
    ASSERT_TRUE(target_->daemon().WatcherSays("ending the session"))
        << target_->daemon().WatcherOutput();
    ASSERT_TRUE(target_->daemon().WaitUntilNoConnection());
  }

  std::unique_ptr<SyncTarget> target_;
};

class StoppedClientTest : public DeadClientTest,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(StoppedClientTest, IsLetGoAndItsSlotGoesToTheNextClient) {
  Start(std::string(GetParam()) == "single" ? std::vector<std::string>{"--single-client"}
                                            : std::vector<std::string>{});
  SourceTree slow;
  slow.WriteRandom("slow.bin", 4, 1);
  std::unique_ptr<SpawnedProgram> stopped = StartPush(slow, {"--bwlimit=256"});
  StopAndWaitForTheEnd(stopped.get());
  EXPECT_EQ(target_->Status(), "idle");
  SourceTree next;
  next.Write("next.txt", "after\n");
  PushResult pushed = Push(target_->state().root(), next.root());
  EXPECT_EQ(pushed.code, 0) << pushed.output;
  stopped->Kill(SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(BothTags, StoppedClientTest, ::testing::Values("multi", "single"));

TEST_F(DeadClientTest, ASlowButLiveClientIsKept) {
  Start();
  SourceTree source;
  // Sixty kilobytes at twenty a second: longer than the bound, sending all the while.
  source.Write("slow.txt", std::string(60 * 1024, 's'));
  PushResult pushed = Push(target_->state().root(), source.root(), {"--bwlimit=20"});
  EXPECT_EQ(pushed.code, 0) << pushed.output;
  EXPECT_EQ(DifferenceBetween(source.root() + "/slow.txt", target_->Volume() + "/slow.txt"), "");
  EXPECT_EQ(target_->daemon().WatcherOutput(), "");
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
  EXPECT_EQ(target_->daemon().WatcherOutput(), "");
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

// "Literal data: N bytes" of a client's --stats: what it sent that the receiver did not have.
long long LiteralBytes(const std::string& output) {
  std::smatch found;
  static const std::regex kLiteral("Literal data: ([0-9,]+) bytes");
  if (!std::regex_search(output, found, kLiteral)) return -1;
  std::string digits = found[1];
  digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
  return std::stoll(digits);
}

TEST_F(DeadClientTest, TheResumeAfterACutSendsOnlyWhatIsMissing) {
  Start();
  constexpr long long kSize = 8 << 20;
  SourceTree source;
  source.WriteRandom("file.bin", 8, 5);
  std::vector<std::string> slow = kResumeOptions;
  slow.push_back("--bwlimit=2048");
  std::unique_ptr<SpawnedProgram> cut = StartPush(source, slow);
  // Some of the file has arrived: the part is worth resuming from.
  ASSERT_TRUE(WaitForArrival(target_->Volume(), "file.bin", 2 << 20));
  StopAndWaitForTheEnd(cut.get());
  cut->Kill(SIGKILL);
  std::vector<std::string> resume = kResumeOptions;
  resume.push_back("--stats");
  PushResult resumed = Push(target_->state().root(), source.root(), resume);
  ASSERT_EQ(resumed.code, 0) << resumed.output;
  EXPECT_EQ(DifferenceBetween(source.root() + "/file.bin", target_->Volume() + "/file.bin"), "");
  const long long literal = LiteralBytes(resumed.output);
  EXPECT_GT(literal, 0) << resumed.output;
  EXPECT_LT(literal, kSize) << resumed.output;
}

}  // namespace
