// The rsync daemon's admission program against connection processes of the daemon: it admits as
// many authenticated clients as it has slots, at once or one after another, refuses the next in the
// daemon's words, and frees a slot when its connection's processes have ended.
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/standins/appliance/rsync/connection_process.h"
#include "tests/support/child_process.h"
#include "tests/support/program_command.h"
#include "tests/support/temporary_appliance.h"

namespace {

constexpr char kLockFile[] = "/var/run/rsyncd.lock";

class AdmissionTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { state_.CopyDefaultState(); }

  std::unique_ptr<ConnectionProcess> Connect(int slot, int admissionSlots) const {
    auto connection =
        std::make_unique<ConnectionProcess>(state_.PathOf(kLockFile), slot, admissionSlots);
    EXPECT_TRUE(connection->WaitUntilDecided()) << "slot " << slot;
    return connection;
  }

  static std::string Refusal(int slots) {
    return "max connections (" + std::to_string(slots) + ") reached -- try again later\n";
  }

  TemporaryAppliance state_;
};

TEST_P(AdmissionTest, AdmitsAsManyAsItHasSlotsAndFreesAnEndedOnesSlot) {
  const int slots = GetParam();
  std::vector<std::unique_ptr<ConnectionProcess>> admitted;
  for (int slot = 0; slot < slots; ++slot) {
    admitted.push_back(Connect(slot, slots));
    EXPECT_TRUE(admitted.back()->admitted()) << admitted.back()->said();
    EXPECT_EQ(admitted.back()->said(), "");
  }
  std::unique_ptr<ConnectionProcess> refused = Connect(slots, slots);
  EXPECT_FALSE(refused->admitted());
  EXPECT_EQ(refused->said(), Refusal(slots));
  refused->End();

  // Connections that never authenticate take no admission slot.
  std::unique_ptr<ConnectionProcess> authenticating = Connect(slots + 1, 0);
  EXPECT_FALSE(authenticating->admitted());
  admitted.front()->End();
  std::unique_ptr<ConnectionProcess> next = Connect(slots + 2, slots);
  EXPECT_TRUE(next->admitted()) << next->said();
}

TEST_P(AdmissionTest, ABurstOfFiftyAdmitsExactlyAsManyAsItHasSlots) {
  const int slots = GetParam();
  // All started before any is waited for, so that their admissions overlap.
  std::vector<std::unique_ptr<ConnectionProcess>> burst;
  burst.reserve(50);
  for (int slot = 0; slot < 50; ++slot) {
    burst.push_back(std::make_unique<ConnectionProcess>(state_.PathOf(kLockFile), slot, slots));
  }
  int admitted = 0;
  for (const auto& connection : burst) {
    ASSERT_TRUE(connection->WaitUntilDecided());
    if (connection->admitted()) {
      ++admitted;
    } else {
      EXPECT_EQ(connection->said(), Refusal(slots));
    }
  }
  EXPECT_EQ(admitted, slots);
}

INSTANTIATE_TEST_SUITE_P(SingleAndSeveral, AdmissionTest, ::testing::Values(1, 8));

// A program that runs the admission program as the daemon would, but without the connection's
// descriptor of the lock file, or with one it cannot lock through.
TEST(AdmissionWithoutTheConnectionsLockFile, IsRefused) {
  TemporaryAppliance state;
  state.CopyDefaultState();
  const std::string lockFile = state.PathOf(kLockFile);
  state.Write(kLockFile, "");
  for (int flags : {-1, O_RDONLY}) {
    SCOPED_TRACE(flags);
    int fd = flags < 0 ? -1 : open(lockFile.c_str(), flags);  // inherited: no O_CLOEXEC
    CapturedRun run = RunCapturingOutput(ProgramCommand({ADMISSION_PROGRAM, lockFile, "8"}));
    if (fd >= 0) close(fd);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, "the connection holds no lock file -- refused\n");
  }
}

TEST(AdmissionArguments, OutsideTheirRangeAreRefused) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{},
                                             {"/x"},
                                             {"/x", "0"},
                                             {"/x", "-1"},
                                             {"/x", "100001"},
                                             {"/x", "8 "},
                                             {"/x", "8", "9"}}) {
    std::vector<std::string> command{ADMISSION_PROGRAM};
    command.insert(command.end(), arguments.begin(), arguments.end());
    CapturedRun run = RunCapturingOutput(ProgramCommand(command));
    EXPECT_EQ(run.exit_code, 1) << command.size();
    EXPECT_EQ(run.output.rfind("rsyncd-admit: usage: LOCK_FILE MAX", 0), 0u) << run.output;
  }
}

}  // namespace
