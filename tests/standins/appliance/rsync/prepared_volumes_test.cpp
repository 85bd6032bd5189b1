// scripts/prepare-state's volumes: each volume's directory is root's, the rsync transfers' chroot,
// and holds the data account's sync folder; a state whose volume directory was the data account's
// keeps every pushed folder, moved into the sync folder, and then passes the appliance's check.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temporary_appliance.h"

namespace {

namespace fs = std::filesystem;

struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

class PreparedVolumesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "prepare-state hands the folders over as root";
    passwd* found = nullptr;
    ASSERT_EQ(getpwnam_r("mvxdata", &entry_, buffer_.data(), buffer_.size(), &found), 0);
    ASSERT_NE(found, nullptr);
    data_ = found;
  }

  passwd entry_{};
  std::vector<char> buffer_ = std::vector<char>(16384);
  const passwd* data_ = nullptr;
};

TEST_F(PreparedVolumesTest, EachVolumeIsRootsAndHoldsTheDataAccountsSyncFolder) {
  TemporaryAppliance state{TemporaryAppliance::Contents::kPreparedByScript};
  for (const char* volume : {"/share/DataVol1", "/share/USBDisk1"}) {
    SCOPED_TRACE(volume);
    struct stat top = StatOf(state.root() + volume);
    EXPECT_EQ(top.st_uid, 0u);
    EXPECT_EQ(top.st_mode & 07777, 0755u);
    struct stat folder = StatOf(state.root() + volume + "/mvx");
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_uid, data_->pw_uid);
  }
  EXPECT_NO_THROW(state.CheckTree());
}

TEST_F(PreparedVolumesTest, FoldersPushedToAnOlderVolumeDirectoryMoveIntoItsSyncFolder) {
  TemporaryAppliance state{TemporaryAppliance::Contents::kPreparedByScript};
  const std::string volume = state.root() + "/share/DataVol1";
  // The older layout: the volume's directory was the data account's and the folders lay in it.
  fs::remove_all(volume);
  fs::create_directories(volume + "/photos");
  std::ofstream(volume + "/photos/note.txt") << "hello\n";
  for (const std::string& path : {volume, volume + "/photos", volume + "/photos/note.txt"}) {
    ASSERT_EQ(lchown(path.c_str(), data_->pw_uid, data_->pw_gid), 0);
  }
  ASSERT_EQ(chmod(volume.c_str(), 0700), 0);
  EXPECT_THROW(state.CheckTree(), std::runtime_error);

  state.Prepare();
  EXPECT_EQ(StatOf(volume).st_uid, 0u);
  EXPECT_EQ(state.Read("share/DataVol1/mvx/photos/note.txt"), "hello\n");
  struct stat folder = StatOf(volume + "/mvx");
  EXPECT_EQ(folder.st_uid, data_->pw_uid);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);  // the clients' mode stays theirs
  EXPECT_EQ(StatOf(volume + "/mvx/photos/note.txt").st_uid, data_->pw_uid);
  EXPECT_NO_THROW(state.CheckTree());
  state.Prepare();  // and once moved, the next start changes nothing
  EXPECT_EQ(state.Read("share/DataVol1/mvx/photos/note.txt"), "hello\n");
}

}  // namespace
