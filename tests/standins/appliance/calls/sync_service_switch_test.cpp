// libquavsdk's service switch on a state directory: it offers the sync service's rsync module on
// the volume the map is about to give the service (or withdraws it), records the setting in the
// sync server file and keeps the rest of that file, and every failure leaves both files whole.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/quavsdk.h"
#include "standins/appliance/rsync/rsync_module.h"
#include "tests/support/case_name.h"
#include "tests/support/child_process.h"
#include "tests/support/directory_listing.h"
#include "tests/support/temporary_appliance.h"

namespace {

constexpr char kConfig[] = "/etc/config/mvx.conf";
constexpr char kModule[] = "/etc/rsyncd.mvx.conf";
constexpr char kModel[] = "/etc/config/model.conf";
constexpr char kVolumes[] = "/etc/config/volumes.conf";
constexpr char kMap[] = "/etc/config/service_map/volume.map";
constexpr char kOffConfig[] = "# sync server\nenabled=0\nstate=1\nsupport_tag=TAG\n";
const std::string kWithdrawn = quav_sim::RenderWithdrawnRsyncModule();

class SyncServiceSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the switch needs effective uid 0";
    state_.CopyDefaultState();
    state_.Write(kConfig, kOffConfig);
    state_.Write(kModule, kWithdrawn);
  }

  // The module the switch writes for the volume at mountPoint.
  std::string ModuleOn(const std::string& mountPoint, int clients) const {
    quav_sim::RsyncModule module;
    module.volumeDirectory = state_.PathOf(mountPoint);
    module.secretsFile = state_.PathOf("/etc/rsyncd.secrets");
    module.admission = state_.PathOf("/etc/rsyncd-admit");
    module.lockFile = state_.PathOf("/var/run/rsyncd.lock");
    module.clients = clients;
    std::string text;
    EXPECT_TRUE(quav_sim::RenderRsyncModule(module, &text));
    return text;
  }

  TemporaryAppliance state_;
};

TEST_F(SyncServiceSwitchTest, SwitchingOnOffersTheModuleAndRecordsEnabled) {
  ASSERT_GE(QUAVUISetMVX(1, 0, 0), 0);
  EXPECT_EQ(state_.Read(kConfig), "# sync server\nenabled=1\nstate=1\nsupport_tag=TAG\n");
  EXPECT_EQ(state_.Read(kModule), ModuleOn("/share/DataVol1", 1));
}

TEST_F(SyncServiceSwitchTest, SwitchingOffWithdrawsTheModuleAndKeepsTheTag) {
  state_.Write(kConfig, "enabled=1\nsupport_tag=\n");
  state_.Write(kModule, ModuleOn("/share/DataVol1", 1));
  ASSERT_GE(QUAVUISetMVX(0, 0, 0), 0);
  EXPECT_EQ(state_.Read(kConfig), "enabled=0\nsupport_tag=\n");
  EXPECT_EQ(state_.Read(kModule), kWithdrawn);
  ASSERT_GE(QUAVUISetMVX(0, 0, 0), 0);  // switching off what is off succeeds
  EXPECT_EQ(state_.Read(kModule), kWithdrawn);
}

struct TagCase {
  const char* name;
  const char* tagLine;  // the sync server file's support_tag line, or nothing
  int maxConnections;
};

void PrintTo(const TagCase& c, std::ostream* out) {
  *out << c.name;
}

class TagTest : public SyncServiceSwitchTest, public ::testing::WithParamInterface<TagCase> {};

TEST_P(TagTest, TheSupportTagDecidesHowManyClientsMaySyncAtOnce) {
  state_.Write(kConfig, std::string("enabled=0\n") + GetParam().tagLine);
  ASSERT_GE(QUAVUISetMVX(1, 0, 0), 0);
  EXPECT_EQ(state_.Read(kModule), ModuleOn("/share/DataVol1", GetParam().maxConnections));
}

INSTANTIATE_TEST_SUITE_P(
    Tags, TagTest,
    ::testing::Values(TagCase{"NoTag", "", 8},
                      TagCase{"MultiSource", "support_tag=MVXMULTI-SRC-SUPPORT\n", 8},
                      TagCase{"SingleSource", "support_tag=MVXSINGLE-SRC\n", 1},
                      TagCase{"Empty", "support_tag=\n", 1},
                      TagCase{"MultiInLowerCase", "support_tag=mvxmulti-src-support\n", 1}),
    CaseName<TagCase>);

struct VolumeCase {
  const char* name;
  const char* model;
  const char* volumes;
  const char* map;
  const char* mountPoint;  // the module's volume; null: the switch fails
};

void PrintTo(const VolumeCase& c, std::ostream* out) {
  *out << c.name;
}

constexpr char kWithCapability[] = "support_usb_volume=1\n";
constexpr char kWithoutCapability[] = "support_usb_volume=0\n";
constexpr char kDefaultVolumes[] =
    "1 DataVol1 /share/DataVol1 0x5\n2 USBDisk1 /share/USBDisk1 0x3\n";
constexpr char kBothServiceReady[] =
    "1 DataVol1 /share/DataVol1 0x5\n2 USBDisk1 /share/USBDisk1 0x7\n";
constexpr char kBothServiceReadyButRavlos[] =
    "1 DataVol1 /share/DataVol1 0x5\n2 USBDisk1 /share/USBDisk1 0x3\n3 Other /share/Other 0x5\n";

class VolumeTest : public SyncServiceSwitchTest,
                   public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(VolumeTest, ModuleFollowsTheMapStep) {
  const VolumeCase& c = GetParam();
  state_.Write(kModel, c.model);
  state_.Write(kVolumes, c.volumes);
  state_.Write(kMap, c.map);
  // A volume of its own with its sync folder (sync_folder_test.cpp has those without).
  std::filesystem::create_directories(state_.PathOf("/share/Other/mvx"));
  if (c.mountPoint == nullptr) {
    EXPECT_LT(QUAVUISetMVX(1, 0, 0), 0);
    EXPECT_EQ(state_.Read(kModule), kWithdrawn);
    EXPECT_EQ(state_.Read(kConfig), kOffConfig);
    return;
  }
  ASSERT_GE(QUAVUISetMVX(1, 0, 0), 0);
  EXPECT_EQ(state_.Read(kModule), ModuleOn(c.mountPoint, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, VolumeTest,
    ::testing::Values(
        // With the capability the map step registers the volume of Ravlo when it is
        // service-ready, and otherwise leaves the map as it is.
        VolumeCase{"FollowsRavlo", kWithCapability, kBothServiceReady,
                   "Ravlo=USBDisk1\nmvx=DataVol1\n", "/share/USBDisk1"},
        // Whichever entry names a volume, it must be mounted and service-ready.
        VolumeCase{"RavloNotServiceReadyNorTheEntry", kWithCapability, kDefaultVolumes,
                   "Ravlo=USBDisk1\nmvx=USBDisk1\n", "/share/DataVol1"},
        VolumeCase{"RavloNotServiceReadyTheEntry", kWithCapability, kBothServiceReadyButRavlos,
                   "Ravlo=USBDisk1\nmvx=Other\n", "/share/Other"},
        VolumeCase{"EntryNotMounted", kWithoutCapability,
                   "1 DataVol1 /share/DataVol1 0x5\n2 USBDisk1 /share/USBDisk1 0x4\n",
                   "mvx=USBDisk1\n", "/share/DataVol1"},
        VolumeCase{"RavloNotServiceReadyNoEntry", kWithCapability, kDefaultVolumes,
                   "Ravlo=USBDisk1\n", "/share/DataVol1"},
        VolumeCase{"RavloGone", kWithCapability, kBothServiceReady, "Ravlo=Gone\nmvx=USBDisk1\n",
                   "/share/USBDisk1"},
        VolumeCase{"RavloGoneEntryNotServiceReady", kWithCapability, kDefaultVolumes,
                   "Ravlo=Gone\nmvx=USBDisk1\n", "/share/DataVol1"},
        // Without it the map is not touched: its entry, else the default volume.
        VolumeCase{"WithoutCapabilityTheEntry", kWithoutCapability, kBothServiceReady,
                   "Ravlo=DataVol1\nmvx=USBDisk1\n", "/share/USBDisk1"},
        VolumeCase{"WithoutCapabilityTheDefault", kWithoutCapability, kBothServiceReady,
                   "Ravlo=USBDisk1\n", "/share/DataVol1"},
        VolumeCase{"DefaultIsTheFirstReadyVolume", kWithoutCapability,
                   "1 DataVol1 /share/DataVol1 0x4\n2 USBDisk1 /share/USBDisk1 0x5\n", "",
                   "/share/USBDisk1"},
        VolumeCase{"NoVolumeQualifies", kWithoutCapability,
                   "1 DataVol1 /share/DataVol1 0x1\n2 USBDisk1 /share/USBDisk1 0x3\n", "", nullptr},
        VolumeCase{"VolumeWithoutItsDirectory", kWithCapability,
                   "1 DataVol1 /share/DataVol1 0x5\n3 New /share/New 0x5\n", "Ravlo=New\n",
                   nullptr},
        VolumeCase{"MapDoesNotParse", kWithCapability, kBothServiceReady, "Ravlo=USBDisk1\nbad\n",
                   "/share/DataVol1"},
        VolumeCase{"VolumeTableDoesNotParse", kWithCapability, "1 DataVol1\n", "Ravlo=DataVol1\n",
                   nullptr}),
    CaseName<VolumeCase>);

TEST_F(SyncServiceSwitchTest, RefusesAVolumeDirectoryReplacedByALink) {
  state_.Remove("/share/DataVol1");
  std::filesystem::create_directories(state_.PathOf("/outside"));
  ASSERT_EQ(symlink(state_.PathOf("/outside").c_str(), state_.PathOf("/share/DataVol1").c_str()),
            0);
  errno = 0;
  EXPECT_LT(QUAVUISetMVX(1, 0, 0), 0);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(state_.Read(kModule), kWithdrawn);
  EXPECT_EQ(ListDirectory(state_.PathOf("/outside")), "");  // no sync folder made beyond it
}

TEST_F(SyncServiceSwitchTest, RejectsArgumentsOutsideTheContract) {
  const int cases[][3] = {{2, 0, 0}, {-1, 0, 0}, {1, 1, 0}, {1, 0, 1}, {0, 0, -1}};
  for (const auto& arguments : cases) {
    SCOPED_TRACE(testing::Message()
                 << arguments[0] << ", " << arguments[1] << ", " << arguments[2]);
    errno = 0;
    EXPECT_EQ(QUAVUISetMVX(arguments[0], arguments[1], arguments[2]), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(state_.Read(kConfig), kOffConfig);
  EXPECT_EQ(state_.Read(kModule), kWithdrawn);
}

TEST_F(SyncServiceSwitchTest, FailsOnAFileItCannotReadBackAndLeavesBothAlone) {
  const char* broken[] = {"state=0\n", "enabled=on\n", "enabled=0\nsyncing\n"};
  for (const char* config : broken) {
    SCOPED_TRACE(config);
    state_.Write(kConfig, config);
    EXPECT_LT(QUAVUISetMVX(1, 0, 0), 0);
    EXPECT_EQ(state_.Read(kConfig), config);
    EXPECT_EQ(state_.Read(kModule), kWithdrawn);
  }
}

TEST_F(SyncServiceSwitchTest, FailsWhenTheFileIsMissing) {
  state_.Remove(kConfig);
  EXPECT_LT(QUAVUISetMVX(1, 0, 0), 0);
  EXPECT_FALSE(state_.Exists(kConfig));
  EXPECT_EQ(state_.Read(kModule), kWithdrawn);
}

TEST_F(SyncServiceSwitchTest, FailsWhenTheFaultIsInjected) {
  state_.InjectFault("QUAVUISetMVX");
  errno = 0;
  EXPECT_LT(QUAVUISetMVX(1, 0, 0), 0);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(state_.Read(kConfig), kOffConfig);
  EXPECT_EQ(state_.Read(kModule), kWithdrawn);
}

// Makes a directory of the state read-only for this process alone (a private mount namespace).
bool MakeReadOnly(const std::string& directory) {
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount(directory.c_str(), directory.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         mount(nullptr, directory.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

struct FullCase {
  const char* name;
  const char* size;  // the small file system's tmpfs options
  // Takes what a client would push until the file system refuses more; true when it is full.
  bool (*fillUp)(const std::string& syncFolder);
};

void PrintTo(const FullCase& c, std::ostream* out) {
  *out << c.name;
}

// One file that grows until no block is left.
bool FillEveryBlock(const std::string& syncFolder) {
  static const char block[4096] = {};
  const int file = open((syncFolder + "/fill").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (file < 0) return false;
  while (write(file, block, sizeof(block)) > 0) {
  }
  const bool full = errno == ENOSPC;
  close(file);
  return full;
}

// Empty files, as a client pushes them, until no inode is left.
bool FillEveryInode(const std::string& syncFolder) {
  static int made = 0;
  for (;;) {
    const std::string name = syncFolder + "/empty-" + std::to_string(made++);
    const int file = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (file < 0) return errno == ENOSPC;
    close(file);
  }
}

class FullFileSystemTest : public SyncServiceSwitchTest,
                           public ::testing::WithParamInterface<FullCase> {};

// A client can fill the file system that holds the state (the volumes lie on it), to its last block
// or its last inode: switching off still works, and switching on fails whole.
TEST_P(FullFileSystemTest, SwitchesOffAndSwitchingOnFailsWhole) {
  const std::string root = state_.PathOf("");
  const FullCase& c = GetParam();
  int outcome = RunInChild([&] {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", root.c_str(), "tmpfs", 0, c.size) != 0) {
      return 100;
    }
    state_.CopyDefaultState();
    state_.Write(kConfig, kOffConfig);
    if (QUAVUISetMVX(1, 0, 0) < 0) return 1;
    const std::string syncFolder = state_.PathOf("/share/DataVol1/mvx");
    if (!c.fillUp(syncFolder)) return 2;
    if (QUAVUISetMVX(0, 0, 0) < 0) return 3;
    if (state_.Read(kModule) != kWithdrawn || state_.Read(kConfig) != kOffConfig) return 4;
    // Switching off gave back what the files it replaced held: take that too.
    if (!c.fillUp(syncFolder)) return 5;
    errno = 0;
    if (QUAVUISetMVX(1, 0, 0) >= 0 || errno != ENOSPC) return 6;
    return state_.Read(kModule) == kWithdrawn && state_.Read(kConfig) == kOffConfig ? 0 : 7;
  });
  EXPECT_EQ(outcome, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Full, FullFileSystemTest,
    ::testing::Values(FullCase{"NoBlockLeft", "size=1m", FillEveryBlock},
                      // Room for the state and a few files more; a block to spare for each.
                      FullCase{"NoInodeLeft", "size=16m,nr_inodes=64", FillEveryInode}),
    CaseName<FullCase>);

struct UnwritableCase {
  const char* name;
  int enable;                     // the switch that fails
  const char* readOnlyDirectory;  // where nothing can be written
  const char* writableInside;     // a directory below it that stays writable, or null
};

void PrintTo(const UnwritableCase& c, std::ostream* out) {
  *out << c.name;
}

class UnwritableTest : public SyncServiceSwitchTest,
                       public ::testing::WithParamInterface<UnwritableCase> {};

// Either file may be the one that cannot be written, and either may be written first: the switch
// fails, and both files stay as they were.
TEST_P(UnwritableTest, FailsAndLeavesBothFiles) {
  const UnwritableCase& c = GetParam();
  if (c.enable == 0) {
    state_.Write(kConfig, "enabled=1\nsupport_tag=TAG\n");
    state_.Write(kModule, ModuleOn("/share/DataVol1", 1));
  }
  ASSERT_GE(QUAVUISetMVX(c.enable == 1 ? 0 : 1, 0, 0), 0);  // the lock file exists from now on
  const std::string config = state_.Read(kConfig);
  const std::string module = state_.Read(kModule);
  const std::string readOnly = state_.PathOf(c.readOnlyDirectory);
  const std::string writable = c.writableInside != nullptr ? state_.PathOf(c.writableInside) : "";
  const std::string listing = ListDirectory(state_.PathOf("/etc"));
  int outcome = RunInChild([&] {
    if (!MakeReadOnly(readOnly) || (!writable.empty() && mount(writable.c_str(), writable.c_str(),
                                                               nullptr, MS_BIND, nullptr) != 0)) {
      return 100;
    }
    errno = 0;
    if (QUAVUISetMVX(c.enable, 0, 0) >= 0) return 1;
    return errno == EROFS ? 0 : 2;
  });
  EXPECT_EQ(outcome, 0);
  EXPECT_EQ(state_.Read(kConfig), config);
  EXPECT_EQ(state_.Read(kModule), module);
  EXPECT_EQ(ListDirectory(state_.PathOf("/etc")), listing);
}

INSTANTIATE_TEST_SUITE_P(
    Unwritable, UnwritableTest,
    ::testing::Values(UnwritableCase{"OnModuleUnwritable", 1, "/etc", "/etc/config"},
                      UnwritableCase{"OnServerFileUnwritable", 1, "/etc/config", nullptr},
                      UnwritableCase{"OffModuleUnwritable", 0, "/etc", "/etc/config"},
                      UnwritableCase{"OffServerFileUnwritable", 0, "/etc/config", nullptr}),
    CaseName<UnwritableCase>);

TEST_F(SyncServiceSwitchTest, LeavesNoTemporaryFileBehindAndClearsThoseOfKilledSwitches) {
  state_.Write("/etc/.rsyncd.mvx.conf.k1Lled", "[mvx]\n");
  state_.Write("/etc/..rsyncd.mvx.conf.standby.k1Lled", "");
  state_.Write("/etc/config/..mvx.conf.standby.k1Lled", "");
  ASSERT_GE(QUAVUISetMVX(1, 0, 0), 0);
  // Beside each file the standby that switching off may need; beside the sync server file, its
  // lock too.
  EXPECT_EQ(ListDirectory(state_.PathOf("/etc/config")),
            ".mvx.conf.lock\n.mvx.conf.standby\nmodel.conf\nmvx.conf\nservice_map\nvolumes.conf\n");
  EXPECT_EQ(ListDirectory(state_.PathOf("/etc")),
            ".rsyncd.mvx.conf.standby\nconfig\nrsyncd.mvx.conf\n");
  ASSERT_GE(QUAVUISetMVX(0, 0, 0), 0);
  EXPECT_EQ(ListDirectory(state_.PathOf("/etc")),
            ".rsyncd.mvx.conf.standby\nconfig\nrsyncd.mvx.conf\n");
}

TEST_F(SyncServiceSwitchTest, ReplacesALinkInTheModulesPlaceWithoutWritingThroughIt) {
  const std::string outside = state_.PathOf("/outside");
  state_.Write("/outside", "kept\n");
  state_.Remove(kModule);
  ASSERT_EQ(symlink(outside.c_str(), state_.PathOf(kModule).c_str()), 0);
  ASSERT_GE(QUAVUISetMVX(1, 0, 0), 0);
  EXPECT_EQ(state_.Read("/outside"), "kept\n");
  EXPECT_EQ(state_.Read(kModule), ModuleOn("/share/DataVol1", 1));
}

TEST_F(SyncServiceSwitchTest, RefusesWithoutRootAndChangesNothing) {
  int outcome = RunAsUnprivileged([] {
    errno = 0;
    if (QUAVUISetMVX(1, 0, 0) >= 0) return 1;
    return errno == EPERM ? 0 : 2;
  });
  EXPECT_EQ(outcome, 0);
  EXPECT_EQ(state_.Read(kConfig), kOffConfig);
  EXPECT_EQ(state_.Read(kModule), kWithdrawn);
}

}  // namespace
