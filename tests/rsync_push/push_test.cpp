// Pushing folders with Debian's rsync client: what arrives on the volume, and what the switch
// does to the daemon, with no restart.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/rsync_push/rsync_client.h"
#include "tests/rsync_push/rsync_test.h"
#include "tests/rsync_push/source_tree.h"
#include "tests/support/directory_listing.h"

namespace {

namespace fs = std::filesystem;

constexpr char kMungedPrefix[] = "/rsyncd-munged/";

class PushTest : public RsyncTest {};

TEST_F(PushTest, ATreeArrivesByteForByteAndItsLinksCannotLeadOutOfTheVolume) {
  SourceTree outside;  // where an outward link points, and what no push may touch
  SourceTree source;
  for (int i = 0; i < 1000; ++i) {
    source.Write("many/" + std::to_string(i % 10) + "/file " + std::to_string(i) + ".txt",
                 std::string(static_cast<size_t>(i % 97) + 1, static_cast<char>('a' + i % 26)));
  }
  source.WriteLarge("nested/deeper/deepest/large.bin", 64);
  source.Write("names/with spaces and, commas.txt", "spaces\n");
  source.Write("names/\xc3\xa9t\xc3\xa9 \xe2\x9c\x93/na\xc3\xafve \xe2\x80\x94 \xe2\x98\x83.txt",
               "utf-8\n");
  source.Write("links/original", "linked twice\n");
  fs::create_hard_link(source.root() + "/links/original", source.root() + "/links/hard");
  fs::create_symlink(outside.root(), source.root() + "/links/outward");
  fs::create_symlink("../../../../../../../etc/passwd", source.root() + "/links/upward");

  PushResult push = Push(target_->state().root(), source.root(), {"-H"});
  ASSERT_EQ(push.code, 0) << push.output;

  const std::string volume = target_->Volume();
  const AccountIds data_account = DataAccount();
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(source.root())) {
    const std::string relative = entry.path().lexically_relative(source.root()).string();
    const std::string arrived = (fs::path(volume) / relative).string();
    SCOPED_TRACE(relative);
    struct stat info {};
    ASSERT_EQ(lstat(arrived.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, data_account.uid);
    if (entry.is_symlink()) {
      // Stored munged: the link names nothing, inside the volume or out of it.
      EXPECT_EQ(fs::read_symlink(arrived).string(),
                kMungedPrefix + fs::read_symlink(entry.path()).string());
      EXPECT_FALSE(fs::exists(arrived));
    } else if (entry.is_regular_file()) {
      EXPECT_EQ(DifferenceBetween(entry.path().string(), arrived), "");
      ++files;
    } else {
      EXPECT_TRUE(S_ISDIR(info.st_mode));
    }
  }
  EXPECT_EQ(files, 1000 + 5);
  EXPECT_TRUE(fs::equivalent(volume + "/links/original", volume + "/links/hard"));

  // A second push that sends a file into the outward link's name writes nothing out there.
  SourceTree through;
  through.Write("links/outward/planted", "escaped\n");
  PushResult second = Push(target_->state().root(), through.root());
  EXPECT_EQ(second.code, 0) << second.output;
  EXPECT_EQ(ListDirectory(outside.root()), "");
}

TEST_F(PushTest, SwitchedOffTheModuleIsRefusedAndSwitchedOnAcceptedWithoutARestart) {
  SourceTree source;
  source.Write("first.txt", "1\n");
  const pid_t daemon = target_->daemon().pid();

  ASSERT_TRUE(target_->Switch(false));
  PushResult refused = Push(target_->state().root(), source.root());
  EXPECT_NE(refused.code, 0);
  EXPECT_NE(refused.output.find("@ERROR: Unknown module 'mvx'"), std::string::npos)
      << refused.output;
  EXPECT_EQ(ListDirectory(target_->Volume()), "");

  ASSERT_TRUE(target_->Switch(true));
  PushResult accepted = Push(target_->state().root(), source.root());
  EXPECT_EQ(accepted.code, 0) << accepted.output;
  EXPECT_EQ(ListDirectory(target_->Volume()), "first.txt\n");
  EXPECT_EQ(target_->daemon().pid(), daemon);
  EXPECT_TRUE(target_->daemon().Alive());
}

TEST_F(PushTest, ATransferRunningWhenTheServerIsSwitchedOffRunsToItsEnd) {
  SourceTree source;
  source.Write("running.txt", "started while on\n");
  source.Write("later.txt", "pushed while off\n");
  HeldPush running(target_->state().root(), source.root());
  ASSERT_TRUE(running.held()) << running.output();

  ASSERT_TRUE(target_->Switch(false));
  PushResult refused = Push(target_->state().root(), source.root());
  EXPECT_NE(refused.output.find("@ERROR: Unknown module 'mvx'"), std::string::npos)
      << refused.output;

  EXPECT_EQ(running.Finish({"running.txt"}), 0) << running.output();
  EXPECT_EQ(ListDirectory(target_->Volume()), "running.txt\n");
}

}  // namespace
