// The writers of the state directory against links planted in their way and against temporary files
// left by writers that were killed: nothing outside the state directory is written, created or
// removed, and the leftovers are cleared by the next write.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/mvx.h"
#include "platform/quavsdk.h"
#include "platform/quavservice.h"
#include "tests/support/case_name.h"
#include "tests/support/temporary_appliance.h"

namespace {

namespace fs = std::filesystem;

constexpr char kConfigDirectory[] = "/etc/config";
constexpr char kSyncConfig[] = "/etc/config/mvx.conf";
constexpr char kMapDirectory[] = "/etc/config/service_map";
constexpr char kMap[] = "/etc/config/service_map/volume.map";

// A directory outside the state directory that a planted link points into, with one file in it;
// Snapshot() lists every entry with its contents so that any change shows.
class OutsideDirectory {
 public:
  OutsideDirectory() {
    std::string pattern = (fs::temp_directory_path() / "quav-sim-outside.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    std::ofstream(root_ + "/victim") << "enabled=0\nstate=0\n";
  }
  ~OutsideDirectory() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const std::string& root() const { return root_; }

  std::string Snapshot() const {
    std::ostringstream listing;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      listing << entry.path().string() << "\n";
      if (entry.is_regular_file()) listing << std::ifstream(entry.path()).rdbuf() << "\n";
    }
    return listing.str();
  }

 private:
  std::string root_;
};

struct PlantedLinkCase {
  std::string name;
  // Where the link goes (appliance path) and what it points at, below the outside directory.
  std::string linkPath;
  std::string target;
  // The call that runs into it; its result is what the case expects.
  std::function<int()> call;
  bool callSucceeds;
  bool needsRoot;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PlantedLinkCase& c, std::ostream* out) {
  *out << c.name;
}

int SwitchOn() {
  return QUAVUISetMVX(1, 0, 0);
}

int RegisterSyncService() {
  VolumePathInfo info{};
  if (VolumePathParseEx("/share/DataVol1", &info) != 0) return -2;
  return QUAVServiceVolumeRegister("mvx", &info, 0);
}

class PlantedLinkTest : public ::testing::TestWithParam<PlantedLinkCase> {
 protected:
  void SetUp() override {
    if (GetParam().needsRoot && geteuid() != 0) GTEST_SKIP() << "the switch needs effective uid 0";
    state_.CopyDefaultState();
  }
  TemporaryAppliance state_;
  OutsideDirectory outside_;
};

TEST_P(PlantedLinkTest, WritesNothingOutsideTheStateDirectory) {
  const PlantedLinkCase& c = GetParam();
  const std::string link = state_.PathOf(c.linkPath);
  // Outside files the case may point at: a copy of the directory the link replaces, when it
  // replaces one, so that a writer that followed it would find everything it needs there.
  if (fs::is_directory(link)) {
    fs::copy(link, outside_.root() + "/" + c.target, fs::copy_options::recursive);
  }
  fs::remove_all(link);
  fs::create_symlink(outside_.root() + "/" + c.target, link);
  const std::string before = outside_.Snapshot();

  int result = c.call();
  if (c.callSucceeds) {
    EXPECT_EQ(result, 0);
  } else {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(errno, ELOOP);
  }
  EXPECT_EQ(outside_.Snapshot(), before);
  EXPECT_TRUE(fs::is_symlink(link)) << "the planted link was replaced or removed";
}

INSTANTIATE_TEST_SUITE_P(
    Links, PlantedLinkTest,
    ::testing::Values(
        PlantedLinkCase{"SwitchLockToANewFile", "/etc/config/.mvx.conf.lock", "created", SwitchOn,
                        false, true},
        PlantedLinkCase{"SwitchLockToAFile", "/etc/config/.mvx.conf.lock", "victim", SwitchOn,
                        false, true},
        PlantedLinkCase{"SwitchedFile", kSyncConfig, "victim", SwitchOn, false, true},
        PlantedLinkCase{"SwitchedFilesDirectory", kConfigDirectory, "config", SwitchOn, false,
                        true},
        PlantedLinkCase{"SwitchedFilesGrandparent", "/etc", "etc", SwitchOn, false, true},
        // Temporary names are random, so a link on one of them is met only by the cleanup.
        PlantedLinkCase{"SwitchTemporaryName", "/etc/config/.mvx.conf.AAAAAA", "victim", SwitchOn,
                        true, true},
        PlantedLinkCase{"ModuleTemporaryName", "/etc/.rsyncd.mvx.conf.AAAAAA", "victim", SwitchOn,
                        true, true},
        PlantedLinkCase{"SwitchedVolume", "/share/DataVol1", "volume", SwitchOn, false, true},
        PlantedLinkCase{"MapLockToANewFile", "/etc/config/service_map/.volume.map.lock", "created",
                        RegisterSyncService, false, false},
        PlantedLinkCase{"MapFile", kMap, "victim", RegisterSyncService, false, false},
        PlantedLinkCase{"MapDirectory", kMapDirectory, "service_map", RegisterSyncService, false,
                        false},
        PlantedLinkCase{"MapTemporaryName", "/etc/config/service_map/.volume.map.AAAAAA", "victim",
                        RegisterSyncService, true, false}),
    CaseName<PlantedLinkCase>);

class StaleTemporaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the switch needs effective uid 0";
    state_.CopyDefaultState();
  }
  int TemporariesOf(const std::string& directory, const std::string& name) const {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(state_.PathOf(directory))) {
      const std::string entryName = entry.path().filename().string();
      if (entryName.size() == name.size() + 8 && entryName.rfind("." + name + ".", 0) == 0 &&
          entryName != "." + name + ".lock") {
        ++count;
      }
    }
    return count;
  }
  TemporaryAppliance state_;
};

TEST_F(StaleTemporaryTest, TheNextWriteClearsWhatKilledWritersLeftAndNothingElse) {
  state_.Write("/etc/config/.mvx.conf.k1Lled", "enabled=1\nstate=");
  state_.Write("/etc/config/.mvx.conf.keep", "not a temporary");
  state_.Write("/etc/config/.model.conf.x9Y8z7", "another file's");
  state_.Write("/etc/config/service_map/.volume.map.aB3dE5", "Ravlo=");
  ASSERT_EQ(QUAVUISetMVX(1, 0, 0), 0);
  ASSERT_EQ(RegisterSyncService(), 0);
  EXPECT_FALSE(state_.Exists("/etc/config/.mvx.conf.k1Lled"));
  EXPECT_FALSE(state_.Exists("/etc/config/service_map/.volume.map.aB3dE5"));
  EXPECT_TRUE(state_.Exists("/etc/config/.mvx.conf.keep"));
  EXPECT_TRUE(state_.Exists("/etc/config/.model.conf.x9Y8z7"));
}

TEST_F(StaleTemporaryTest, WritersKilledAtAnyStepLeaveAFileThatParsesAndNoLeftoverAfterTheNext) {
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      close(ready[0]);
      for (int call = 0;; ++call) {
        if (QUAVUISetMVX(call % 2, 0, 0) != 0) _exit(1);
        if (call == 0 && write(ready[1], "x", 1) != 1) _exit(1);
      }
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);  // the writer is in its loop: kill it wherever it is
    close(ready[0]);
    kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own";
    SvrStatus read{};
    ASSERT_EQ(mvx_svr_get_status(&read), 0);
    mvx_svr_put_status(&read);
  }
  ASSERT_EQ(QUAVUISetMVX(0, 0, 0), 0);
  EXPECT_EQ(TemporariesOf(kConfigDirectory, "mvx.conf"), 0);
}

}  // namespace
