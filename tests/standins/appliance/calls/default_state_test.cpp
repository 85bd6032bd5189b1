// The committed default state is a fresh appliance: sync server off with the multi-source tag,
// USB volume support, DataVol1 ready for services and a USB volume that is not, "Ravlo" on
// DataVol1, and no rsync daemon.
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/mvx.h"
#include "platform/quavcore.h"
#include "platform/quavsdk.h"
#include "platform/quavservice.h"
#include "tests/support/temporary_appliance.h"

namespace {

class DefaultStateTest : public ::testing::Test {
 protected:
  void SetUp() override { state_.CopyDefaultState(); }
  TemporaryAppliance state_;
};

TEST_F(DefaultStateTest, TheSyncServerIsOffWithTheMultiSourceTag) {
  if (geteuid() != 0) GTEST_SKIP() << "the status read needs effective uid 0";
  SvrStatus status{};
  ASSERT_GE(mvx_svr_get_status(&status), 0);
  EXPECT_EQ(status.enabled, 0);
  EXPECT_EQ(status.state, 2);  // no rsync daemon runs: neither idle nor syncing
  ASSERT_NE(status.support_tag, nullptr);
  EXPECT_STREQ(status.support_tag, "MVXMULTI-SRC-SUPPORT");
  mvx_svr_put_status(&status);
}

TEST_F(DefaultStateTest, TheModelSupportsUsbVolumesAndNoDaemonRuns) {
  EXPECT_NE(QLIBCSupportGet("support_usb_volume"), 0);
  EXPECT_EQ(QLIBCProcAliveByPidFile("/var/run/rsyncd.pid"), 0);
  EXPECT_TRUE(state_.Exists("/var/run"));
}

TEST_F(DefaultStateTest, RavloIsOnDataVol1WhichIsReadyForServices) {
  char path[512] = {};
  ASSERT_GT(QUAVShareServiceVolumeGetbyLink("Ravlo", path, sizeof(path)), 0);
  EXPECT_STREQ(path, "/share/DataVol1");
  EXPECT_EQ(QUAVShareServiceVolumeGetbyLink("mvx", path, sizeof(path)), 0);

  VolumePathInfo info{};
  ASSERT_EQ(VolumePathParseEx("/share/DataVol1", &info), 0);
  EXPECT_STREQ(info.volume_name, "DataVol1");
  EXPECT_NE(info.flags & VOLUME_FLAG_SERVICE_READY, 0u);
}

TEST_F(DefaultStateTest, TheUsbVolumeIsNotReadyForServices) {
  VolumePathInfo info{};
  ASSERT_EQ(VolumePathParseEx("/share/USBDisk1", &info), 0);
  EXPECT_NE(info.flags & VOLUME_FLAG_EXTERNAL, 0u);
  EXPECT_EQ(info.flags & VOLUME_FLAG_SERVICE_READY, 0u);
}

}  // namespace
