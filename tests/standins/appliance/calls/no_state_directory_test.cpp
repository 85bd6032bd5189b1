// Without a usable state directory every platform call fails and writes nothing anywhere.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/mvx.h"
#include "platform/quavcore.h"
#include "platform/quavsdk.h"
#include "platform/quavservice.h"
#include "tests/support/directory_listing.h"
#include "tests/support/temporary_appliance.h"

namespace {

// How QUAV_SIM_ROOT is set: unset, empty, naming a missing path or a regular file.
enum class Root { kUnset, kEmpty, kMissing, kRegularFile };

class NoStateDirectoryTest : public ::testing::TestWithParam<Root> {
 protected:
  void SetUp() override {
    // Relative paths would land in the working directory, so work in an empty one and watch it.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(workspace_.root());
    std::string file = workspace_.PathOf("/root-file");
    workspace_.Write("/root-file", "");
    switch (GetParam()) {
      case Root::kUnset:
        unsetenv("QUAV_SIM_ROOT");
        break;
      case Root::kEmpty:
        setenv("QUAV_SIM_ROOT", "", 1);
        break;
      case Root::kMissing:
        setenv("QUAV_SIM_ROOT", workspace_.PathOf("/missing").c_str(), 1);
        break;
      case Root::kRegularFile:
        setenv("QUAV_SIM_ROOT", file.c_str(), 1);
        break;
    }
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  TemporaryAppliance workspace_;
  std::filesystem::path previous_;
};

TEST_P(NoStateDirectoryTest, EveryCallFailsAndNothingIsWritten) {
  SvrStatus status{};
  if (geteuid() == 0) {
    EXPECT_LT(mvx_svr_get_status(&status), 0);
    EXPECT_LT(QUAVUISetMVX(1, 0, 0), 0);
  }
  EXPECT_EQ(mvx_svr_put_status(&status), 0);
  EXPECT_EQ(QLIBCSupportGet("support_usb_volume"), 0);
  EXPECT_EQ(QLIBCProcAliveByPidFile("/var/run/rsyncd.pid"), 0);
  EXPECT_EQ(QLIBCProcAliveByPidFile("var/run/rsyncd.pid"), 0);
  VolumePathInfo info{};
  EXPECT_LT(VolumePathParseEx("/share/DataVol1", &info), 0);
  info.volume_id = 1;
  strcpy(info.volume_name, "DataVol1");
  strcpy(info.mount_point, "/share/DataVol1");
  EXPECT_LT(QUAVServiceVolumeRegister("mvx", &info, 0), 0);
  EXPECT_LT(QUAVServiceVolumeUnregister("mvx", 0), 0);
  char path[512];
  EXPECT_LT(QUAVShareServiceVolumeGetbyLink("Ravlo", path, sizeof(path)), 0);

  EXPECT_EQ(ListDirectory(workspace_.root()), "root-file\n");
  EXPECT_EQ(workspace_.Read("/root-file"), "");
}

std::string RootName(const ::testing::TestParamInfo<Root>& root) {
  switch (root.param) {
    case Root::kUnset:
      return "Unset";
    case Root::kEmpty:
      return "Empty";
    case Root::kMissing:
      return "Missing";
    case Root::kRegularFile:
      break;
  }
  return "RegularFile";
}

INSTANTIATE_TEST_SUITE_P(Roots, NoStateDirectoryTest,
                         ::testing::Values(Root::kUnset, Root::kEmpty, Root::kMissing,
                                           Root::kRegularFile),
                         RootName);

}  // namespace
