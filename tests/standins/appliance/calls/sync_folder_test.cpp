// libquavsdk's switch on a ready volume whose directory has no sync folder yet (a disk just
// mounted): switching on makes the folder, the data account's, and never follows a link planted
// where the folder or the volume's directory should be.
#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/quavsdk.h"
#include "tests/support/case_name.h"
#include "tests/support/directory_listing.h"
#include "tests/support/temporary_appliance.h"

namespace {

namespace fs = std::filesystem;

constexpr char kConfig[] = "/etc/config/mvx.conf";
constexpr char kModule[] = "/etc/rsyncd.mvx.conf";
constexpr char kNewVolume[] = "/share/New";
constexpr char kNewFolder[] = "/share/New/mvx";
// Outside every volume: where a planted link would lead the switch.
constexpr char kOutside[] = "/outside";

struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

class SyncFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the switch needs effective uid 0";
    // scripts/prepare-state's state (and the data account it makes), then a disk mounted as a
    // volume of its own, which the network-backup service uses: its directory, root's, is empty.
    state_.emplace(TemporaryAppliance::Contents::kPreparedByScript);
    state_->Write("/etc/config/volumes.conf",
                  "1 DataVol1 /share/DataVol1 0x5\n3 New /share/New 0x5\n");
    state_->Write("/etc/config/service_map/volume.map", "Ravlo=New\n");
    fs::create_directory(state_->PathOf(kNewVolume));
    passwd* found = nullptr;
    ASSERT_EQ(getpwnam_r("mvxdata", &entry_, buffer_.data(), buffer_.size(), &found), 0);
    ASSERT_NE(found, nullptr);
    config_ = state_->Read(kConfig);
    module_ = state_->Read(kModule);
  }

  // Switching on failed with error and changed neither file.
  void ExpectRefused(int error) const {
    errno = 0;
    EXPECT_LT(QUAVUISetMVX(1, 0, 0), 0);
    EXPECT_EQ(errno, error);
    EXPECT_EQ(state_->Read(kConfig), config_);
    EXPECT_EQ(state_->Read(kModule), module_);
  }

  std::optional<TemporaryAppliance> state_;
  passwd entry_{};
  std::vector<char> buffer_ = std::vector<char>(16384);
  std::string config_;
  std::string module_;
};

TEST_F(SyncFolderTest, SwitchingOnMakesTheMissingFolderOfTheDataAccounts) {
  ASSERT_GE(QUAVUISetMVX(1, 0, 0), 0);
  struct stat folder = StatOf(state_->PathOf(kNewFolder));
  EXPECT_TRUE(S_ISDIR(folder.st_mode));
  EXPECT_EQ(folder.st_uid, entry_.pw_uid);
  EXPECT_EQ(folder.st_gid, entry_.pw_gid);
  EXPECT_EQ(folder.st_mode & 07777, 0755u);
  EXPECT_EQ(ListDirectory(state_->PathOf(kNewFolder)), "");
  // No temporary directory beside it, and the volume's directory stays root's.
  EXPECT_EQ(ListDirectory(state_->PathOf(kNewVolume)), "mvx\n");
  EXPECT_EQ(StatOf(state_->PathOf(kNewVolume)).st_uid, 0u);
  EXPECT_NE(state_->Read(kModule).find("path = " + state_->PathOf(kNewVolume) + "/./mvx\n"),
            std::string::npos);
  EXPECT_NO_THROW(state_->CheckTree());

  // Once made, the folder is the clients': switching on again leaves it as they left it.
  ASSERT_EQ(chmod(state_->PathOf(kNewFolder).c_str(), 0700), 0);
  ASSERT_GE(QUAVUISetMVX(1, 0, 0), 0);
  EXPECT_EQ(StatOf(state_->PathOf(kNewFolder)).st_mode & 07777, 0700u);
}

TEST_F(SyncFolderTest, ClearsTheEmptyTemporaryFoldersOfKilledSwitches) {
  fs::create_directory(state_->PathOf("/share/New/.mvx.k1Lled"));
  ASSERT_GE(QUAVUISetMVX(1, 0, 0), 0);
  EXPECT_EQ(ListDirectory(state_->PathOf(kNewVolume)), "mvx\n");
}

struct PlantedCase {
  const char* name;
  // Puts something other than a directory at the folder's name; outside is an empty directory of
  // root's beyond the volume.
  void (*plant)(const std::string& folder, const std::string& outside);
  int error;
};

void PrintTo(const PlantedCase& c, std::ostream* out) {
  *out << c.name;
}

class PlantedFolderTest : public SyncFolderTest,
                          public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedFolderTest, IsRefusedAndNothingIsMadeThroughIt) {
  const std::string folder = state_->PathOf(kNewFolder);
  const std::string outside = state_->PathOf(kOutside);
  fs::create_directory(outside);
  ASSERT_EQ(chmod(outside.c_str(), 0700), 0);
  GetParam().plant(folder, outside);
  struct stat planted = StatOf(folder);

  ExpectRefused(GetParam().error);
  struct stat after = StatOf(folder);
  EXPECT_EQ(after.st_ino, planted.st_ino);
  EXPECT_EQ(after.st_uid, planted.st_uid);
  EXPECT_EQ(ListDirectory(state_->PathOf(kNewVolume)), "mvx\n");
  // Nothing made or handed over beyond the link.
  EXPECT_EQ(ListDirectory(outside), "");
  EXPECT_EQ(StatOf(outside).st_uid, 0u);
  EXPECT_EQ(StatOf(outside).st_mode & 07777, 0700u);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, PlantedFolderTest,
    ::testing::Values(PlantedCase{"LinkToADirectory",
                                  [](const std::string& folder, const std::string& outside) {
                                    fs::create_directory_symlink(outside, folder);
                                  },
                                  ELOOP},
                      PlantedCase{"LinkToNothing",
                                  [](const std::string& folder, const std::string& outside) {
                                    fs::create_directory_symlink(outside + "/mvx", folder);
                                  },
                                  ELOOP},
                      PlantedCase{"RegularFile",
                                  [](const std::string& folder, const std::string&) {
                                    ASSERT_TRUE(std::ofstream(folder) << "not a folder\n");
                                  },
                                  ENOTDIR},
                      PlantedCase{"Fifo",
                                  [](const std::string& folder, const std::string&) {
                                    ASSERT_EQ(mkfifo(folder.c_str(), 0600), 0);
                                  },
                                  ENOTDIR}),
    CaseName<PlantedCase>);

TEST_F(SyncFolderTest, AVolumeDirectoryReplacedByALinkIsRefusedAndNothingIsMadeBeyondIt) {
  const std::string outside = state_->PathOf(kOutside);
  fs::create_directory(outside);
  fs::remove(state_->PathOf(kNewVolume));
  fs::create_directory_symlink(outside, state_->PathOf(kNewVolume));
  ExpectRefused(ELOOP);
  EXPECT_EQ(ListDirectory(outside), "");
}

TEST_F(SyncFolderTest, AVolumeWithoutItsDirectoryIsRefused) {
  fs::remove(state_->PathOf(kNewVolume));
  ExpectRefused(ENOENT);
  EXPECT_FALSE(state_->Exists(kNewVolume));
}

}  // namespace
