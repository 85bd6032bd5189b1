// The map's writers against a holder of its lock that does not let go: each gives up within the
// bound that QUAV_SIM_LOCK_WAIT_MS sets, failing its call and changing nothing, and one that waits
// takes the lock soon after the holder closes it.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "platform/quavsdk.h"
#include "platform/quavservice.h"
#include "tests/support/temporary_appliance.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kMap[] = "/etc/config/service_map/volume.map";
constexpr char kLock[] = "/etc/config/service_map/.volume.map.lock";
// What a loaded machine may add to a bound before the call returns.
constexpr std::chrono::seconds kMargin{5};

class LockWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.Write("/etc/config/volumes.conf", "1 DataVol1 /share/DataVol1 0x5\n");
    state_.Write(kMap, "Ravlo=DataVol1\n");
    state_.Write(kLock, "");
    ASSERT_EQ(VolumePathParseEx("/share/DataVol1", &info_), 0);
    // Another open file description of the lock file: its flock excludes the writers' own.
    holder_ = open(state_.PathOf(kLock).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder_, 0);
    ASSERT_EQ(flock(holder_, LOCK_EX | LOCK_NB), 0);
  }
  void TearDown() override {
    if (holder_ >= 0) close(holder_);
    unsetenv("QUAV_SIM_LOCK_WAIT_MS");
  }

  TemporaryAppliance state_;
  VolumePathInfo info_{};
  int holder_ = -1;
};

TEST_F(LockWaitTest, WritersGiveUpWithinTheBoundAndChangeNothing) {
  setenv("QUAV_SIM_LOCK_WAIT_MS", "200", 1);
  const Clock::time_point start = Clock::now();
  errno = 0;
  EXPECT_EQ(QUAVServiceVolumeRegister("mvx", &info_, 0), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  errno = 0;
  EXPECT_EQ(QUAVServiceVolumeUnregister("Ravlo", 0), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_LT(Clock::now() - start, 2 * std::chrono::milliseconds(200) + kMargin);
  EXPECT_EQ(state_.Read(kMap), "Ravlo=DataVol1\n");

  close(holder_);
  holder_ = -1;
  EXPECT_EQ(QUAVServiceVolumeRegister("mvx", &info_, 0), 0);
  EXPECT_EQ(state_.Read(kMap), "Ravlo=DataVol1\nmvx=DataVol1\n");
}

TEST_F(LockWaitTest, AWaitingWriterTakesTheLockWhenTheHolderClosesIt) {
  setenv("QUAV_SIM_LOCK_WAIT_MS", "600000", 1);
  // The writer opens the lock file before it asks for the lock: its open says it is on its way.
  int opens = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(opens, 0);
  ASSERT_GE(inotify_add_watch(opens, state_.PathOf(kLock).c_str(), IN_OPEN), 0);
  const Clock::time_point start = Clock::now();
  std::future<int> registered = std::async(
      std::launch::async, [this] { return QUAVServiceVolumeRegister("mvx", &info_, 0); });
  pollfd opened{opens, POLLIN, 0};
  EXPECT_EQ(poll(&opened, 1, 30000), 1);
  close(opens);
  close(holder_);
  holder_ = -1;
  EXPECT_EQ(registered.get(), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::minutes(1));  // not at the end of its bound
  EXPECT_EQ(state_.Read(kMap), "Ravlo=DataVol1\nmvx=DataVol1\n");
}

}  // namespace
