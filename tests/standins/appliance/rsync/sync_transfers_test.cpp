// libmvx's sync state from the rsync daemon's connections: processes that hold slots of the
// daemon's lock file the way its connection processes do, admitted by the admission program or
// not yet authenticated, and the state that the status read reports for each arrangement.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/mvx.h"
#include "tests/standins/appliance/rsync/connection_process.h"
#include "tests/support/case_name.h"
#include "tests/support/temporary_appliance.h"

namespace {

constexpr char kLockFile[] = "/var/run/rsyncd.lock";
constexpr char kPidFile[] = "/var/run/rsyncd.pid";
constexpr int kAdmissionSlots = 8;

class SyncTransfersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the status read needs effective uid 0";
    state_.CopyDefaultState();
    state_.Write("/etc/config/mvx.conf", "enabled=1\n");
    // The daemon's pid file, naming a live rsync daemon.
    state_.MarkRsyncDaemonAlive();
  }

  // The state the status read reports, or -100 when the read fails.
  static int32_t ReadState() {
    SvrStatus status{};
    int32_t state = mvx_svr_get_status(&status) < 0 ? -100 : status.state;
    mvx_svr_put_status(&status);
    return state;
  }

  // A connection in the daemon's slot; an admitted one has been let in by the admission program.
  std::unique_ptr<ConnectionProcess> Connect(int slot, bool admitted) const {
    auto connection = std::make_unique<ConnectionProcess>(state_.PathOf(kLockFile), slot,
                                                          admitted ? kAdmissionSlots : 0);
    if (!connection->WaitUntilDecided() || connection->admitted() != admitted) {
      throw std::runtime_error("connection in slot " + std::to_string(slot) +
                               " not as asked: " + connection->said());
    }
    return connection;
  }

  TemporaryAppliance state_;
};

TEST_F(SyncTransfersTest, IdleBeforeAnyConnection) {
  EXPECT_EQ(ReadState(), 0);
  state_.Write(kLockFile, "");
  EXPECT_EQ(ReadState(), 0);
}

struct SlotsCase {
  const char* name;
  std::vector<std::pair<int, bool>> connections;  // slot, whether its client was admitted
  int32_t state;
};

void PrintTo(const SlotsCase& c, std::ostream* out) {
  *out << c.name;
}

// count connections that have not authenticated, then last.
std::vector<std::pair<int, bool>> ManyBefore(int count, std::pair<int, bool> last) {
  std::vector<std::pair<int, bool>> connections;
  connections.reserve(static_cast<size_t>(count) + 1);
  for (int slot = 0; slot < count; ++slot) connections.emplace_back(slot, false);
  connections.push_back(last);
  return connections;
}

class SlotsTest : public SyncTransfersTest, public ::testing::WithParamInterface<SlotsCase> {};

TEST_P(SlotsTest, SyncingWhileAnAdmittedClientLives) {
  std::vector<std::unique_ptr<ConnectionProcess>> connections;
  for (const auto& [slot, authenticated] : GetParam().connections) {
    connections.push_back(Connect(slot, authenticated));
  }
  EXPECT_EQ(ReadState(), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(
    Arrangements, SlotsTest,
    ::testing::Values(SlotsCase{"OneAuthenticating", {{0, false}}, 0},
                      SlotsCase{"OneTransferring", {{0, true}}, 1},
                      SlotsCase{"TransferInALaterSlot", {{5, true}}, 1},
                      SlotsCase{"SeveralAuthenticating", {{0, false}, {1, false}, {7, false}}, 0},
                      // Each holder is looked at, whichever the kernel reports first.
                      SlotsCase{"TransferBetweenOthers", {{0, false}, {3, true}, {7, false}}, 1},
                      SlotsCase{"TransferBeforeOthers", {{6, false}, {0, true}, {7, false}}, 1},
                      SlotsCase{"TransferAfterOthers", {{1, false}, {0, false}, {7, true}}, 1},
                      // Connections that never authenticate, more than any bound on probes.
                      SlotsCase{"TransferAmongManyUnauthenticated", ManyBefore(100, {100, true}),
                                1},
                      SlotsCase{"ManyUnauthenticated", ManyBefore(100, {100, false}), 0}),
    CaseName<SlotsCase>);

TEST_F(SyncTransfersTest, IdleOnceTheTransfersProcessHasEnded) {
  std::unique_ptr<ConnectionProcess> first = Connect(0, true);
  std::unique_ptr<ConnectionProcess> second = Connect(1, true);
  EXPECT_EQ(ReadState(), 1);
  first->End();
  EXPECT_EQ(ReadState(), 1);
  second->End();
  EXPECT_EQ(ReadState(), 0);
}

TEST_F(SyncTransfersTest, NeitherIdleNorSyncingWithoutALiveDaemon) {
  // Even with a transfer's lock held: without the daemon, nothing serves it.
  std::unique_ptr<ConnectionProcess> transfer = Connect(0, true);
  ASSERT_NE(transfer, nullptr);
  pid_t exited = fork();
  ASSERT_GE(exited, 0);
  if (exited == 0) _exit(0);
  ASSERT_EQ(waitpid(exited, nullptr, 0), exited);
  for (const std::string& pidFile :
       {std::string(), std::to_string(exited) + "\n", std::string("rsync\n")}) {
    SCOPED_TRACE(pidFile);
    state_.Remove(kPidFile);
    if (!pidFile.empty()) state_.Write(kPidFile, pidFile);
    EXPECT_EQ(ReadState(), 2);
  }
  state_.MarkRsyncDaemonAlive();
  EXPECT_EQ(ReadState(), 1);
}

TEST_F(SyncTransfersTest, TheTestersForcedStateComesFirst) {
  std::unique_ptr<ConnectionProcess> transfer = Connect(0, true);
  ASSERT_NE(transfer, nullptr);
  state_.Write("/sim/sync_state", "0\n");
  EXPECT_EQ(ReadState(), 0);
  state_.Write("/sim/sync_state", "3\n");
  EXPECT_EQ(ReadState(), 3);
  state_.Remove("/sim/sync_state");
  EXPECT_EQ(ReadState(), 1);
}

// Any thread may read, several at once: each gets the state as it stands.
TEST_F(SyncTransfersTest, ThreadsReadingAtOnceEachReadTheState) {
  const auto readTogether = [](int32_t expected) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    readers.reserve(8);
    for (int reader = 0; reader < 8; ++reader) {
      readers.emplace_back([&wrong, expected] {
        for (int read = 0; read < 200; ++read) {
          if (ReadState() != expected) ++wrong;
        }
      });
    }
    for (std::thread& reader : readers) reader.join();
    return wrong.load();
  };
  std::unique_ptr<ConnectionProcess> transfer = Connect(0, true);
  EXPECT_EQ(readTogether(1), 0);
  transfer->End();
  EXPECT_EQ(readTogether(0), 0);
  state_.Remove(kPidFile);
  EXPECT_EQ(readTogether(2), 0);
}

TEST_F(SyncTransfersTest, ALockFileThatIsNoRegularFileFailsTheRead) {
  ASSERT_EQ(
      symlink(state_.PathOf("/etc/config/mvx.conf").c_str(), state_.PathOf(kLockFile).c_str()), 0);
  EXPECT_EQ(ReadState(), -100);
  state_.Remove(kLockFile);
  ASSERT_EQ(mkfifo(state_.PathOf(kLockFile).c_str(), 0600), 0);
  EXPECT_EQ(ReadState(), -100);  // and does not wait for a writer
}

}  // namespace
