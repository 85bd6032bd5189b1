// libmvx's status read against links and other files planted on its way: at each directory and
// file it reads (mvx.conf, the tester's sim/ with its fault marker and forced state, the daemon's
// pid file and lock file) a link to an outside copy that would change the answer if it were
// followed, and FIFOs, files and directories in the wrong places. Each outcome holds both where
// the kernel resolves paths (openat2) and where the walk of one directory at a time does.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/mvx.h"
#include "tests/standins/appliance/files/kernel_without_openat2.h"
#include "tests/standins/appliance/rsync/connection_process.h"
#include "tests/support/case_name.h"
#include "tests/support/temporary_appliance.h"

namespace {

namespace fs = std::filesystem;

constexpr char kConfig[] = "/etc/config/mvx.conf";
constexpr char kLockFile[] = "/var/run/rsyncd.lock";
constexpr int kAdmissionSlots = 8;

// What one status read gives: its state, or the error it fails with.
std::string StatusOutcome() {
  SvrStatus status{};
  errno = 0;
  const int result = mvx_svr_get_status(&status);
  std::string outcome = result == 0 ? "state " + std::to_string(status.state)
                                    : std::string("fails ") + strerrorname_np(errno);
  mvx_svr_put_status(&status);
  return outcome;
}

// A directory outside the state directory that planted links point into.
class OutsideDirectory {
 public:
  OutsideDirectory() {
    std::string pattern = (fs::temp_directory_path() / "quav-sim-outside.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  ~OutsideDirectory() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  OutsideDirectory(const OutsideDirectory&) = delete;
  OutsideDirectory& operator=(const OutsideDirectory&) = delete;
  std::string PathOf(const std::string& name) const { return root_ + "/" + name; }

 private:
  std::string root_;
};

// A live daemon with no transfer, a server switched on, an empty lock file: "state 0".
class StatusReadPlantedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the status read needs effective uid 0";
    state_.CopyDefaultState();
    state_.Write(kConfig, "enabled=1\n");
    state_.MarkRsyncDaemonAlive();
    state_.Write(kLockFile, "");
  }

  // Checks the outcome here and, in a child, without openat2.
  void ExpectOutcome(const std::string& expected) const {
    EXPECT_EQ(StatusOutcome(), expected);
    const int walked = RunWithoutOpenat2([&expected] {
      const std::string outcome = StatusOutcome();
      if (outcome == expected) return 0;
      std::cerr << "without openat2: " << outcome << "\n";
      return 1;
    });
    if (walked != kOpenat2NotFiltered) {
      EXPECT_EQ(walked, 0) << "the walk read otherwise";
    }
  }

  // Holds an admitted client's slot on the lock file at path for the test's life.
  void HoldSlot(const std::string& path) {
    transfer_ = std::make_unique<ConnectionProcess>(path, 0, kAdmissionSlots);
    if (!transfer_->WaitUntilDecided() || !transfer_->admitted()) {
      throw std::runtime_error("no slot held: " + transfer_->said());
    }
  }

  TemporaryAppliance state_;
  OutsideDirectory outside_;
  std::unique_ptr<ConnectionProcess> transfer_;
};

TEST_F(StatusReadPlantedTest, IdleWithNothingPlanted) {
  ExpectOutcome("state 0");
}

// How a planted link's outside target is made.
enum class Target {
  kCopy,     // a copy of what the link replaces (made first, when the case says so)
  kFile,     // a file with the case's contents
  kNowhere,  // nothing: a dangling link
};

struct PlantedLinkCase {
  const char* name;
  const char* linkPath;          // appliance path
  const char* arrangedFirst;     // an appliance path written before the copy, or null
  const char* arrangedContents;  // and what it holds
  Target target;
  const char* fileContents;  // for kFile; "<daemon>" is the live daemon's pid
  const char* slotHeldIn;    // a lock file below the outside directory to hold a slot in
  const char* outcome;       // what the read gives with the link not followed
};

void PrintTo(const PlantedLinkCase& c, std::ostream* out) {
  *out << c.name;
}

class StatusReadLinkTest : public StatusReadPlantedTest,
                           public ::testing::WithParamInterface<PlantedLinkCase> {};

TEST_P(StatusReadLinkTest, FollowsNoLinkOnItsWay) {
  const PlantedLinkCase& c = GetParam();
  if (c.arrangedFirst != nullptr) state_.Write(c.arrangedFirst, c.arrangedContents);
  const std::string link = state_.PathOf(c.linkPath);
  const std::string target = outside_.PathOf(fs::path(c.linkPath).filename().string());
  fs::create_directories(fs::path(link).parent_path());
  switch (c.target) {
    case Target::kCopy:
      fs::copy(link, target, fs::copy_options::recursive);
      fs::remove_all(link);
      break;
    case Target::kFile: {
      std::string contents = c.fileContents;
      if (contents == "<daemon>") contents = std::to_string(state_.RsyncDaemonStandInPid()) + "\n";
      std::ofstream(target) << contents;
      fs::remove_all(link);
      break;
    }
    case Target::kNowhere:
      break;
  }
  fs::create_symlink(target, link);
  if (c.slotHeldIn != nullptr) HoldSlot(outside_.PathOf(c.slotHeldIn));
  ExpectOutcome(c.outcome);
  EXPECT_TRUE(fs::is_symlink(link));
}

INSTANTIATE_TEST_SUITE_P(
    Links, StatusReadLinkTest,
    ::testing::Values(
        // Followed, each would read the outside copy's mvx.conf: "state 0".
        PlantedLinkCase{"ConfigsGrandparent", "/etc", nullptr, nullptr, Target::kCopy, nullptr,
                        nullptr, "fails ELOOP"},
        PlantedLinkCase{"ConfigsDirectory", "/etc/config", nullptr, nullptr, Target::kCopy, nullptr,
                        nullptr, "fails ELOOP"},
        PlantedLinkCase{"Config", kConfig, nullptr, nullptr, Target::kFile, "enabled=1\n", nullptr,
                        "fails ELOOP"},
        // Followed, each would force state 5.
        PlantedLinkCase{"TestersDirectory", "/sim", "/sim/sync_state", "5\n", Target::kCopy,
                        nullptr, nullptr, "fails ELOOP"},
        PlantedLinkCase{"ForcedState", "/sim/sync_state", nullptr, nullptr, Target::kFile, "5\n",
                        nullptr, "fails ELOOP"},
        // Followed, it would inject the fault; a marker reached through a link is none.
        PlantedLinkCase{"FaultDirectory", "/sim/fail", "/sim/fail/mvx_svr_get_status", "",
                        Target::kCopy, nullptr, nullptr, "state 0"},
        // A marker may be of any type, a link among them.
        PlantedLinkCase{"FaultMarker", "/sim/fail/mvx_svr_get_status", nullptr, nullptr,
                        Target::kNowhere, nullptr, nullptr, "fails EIO"},
        // Followed, each would find the live daemon, and through the first two its transfer.
        PlantedLinkCase{"DaemonsGrandparent", "/var", nullptr, nullptr, Target::kCopy, nullptr,
                        "var/run/rsyncd.lock", "state 2"},
        PlantedLinkCase{"DaemonsDirectory", "/var/run", nullptr, nullptr, Target::kCopy, nullptr,
                        "run/rsyncd.lock", "state 2"},
        PlantedLinkCase{"PidFile", "/var/run/rsyncd.pid", nullptr, nullptr, Target::kFile,
                        "<daemon>", nullptr, "state 2"},
        // Followed, it would find the transfer: "state 1".
        PlantedLinkCase{"LockFile", kLockFile, nullptr, nullptr, Target::kFile, "", "rsyncd.lock",
                        "fails ELOOP"}),
    CaseName<PlantedLinkCase>);

enum class Planted { kFile, kDirectory, kFifo };

struct PlantedEntryCase {
  const char* name;
  const char* path;
  Planted planted;
  const char* outcome;
};

class StatusReadEntryTest : public StatusReadPlantedTest,
                            public ::testing::WithParamInterface<PlantedEntryCase> {};

// A FIFO is opened without waiting for a writer, and only the regular files count as files.
TEST_P(StatusReadEntryTest, TakesOnlyWhatIsInItsPlace) {
  const PlantedEntryCase& c = GetParam();
  const std::string path = state_.PathOf(c.path);
  fs::remove_all(path);
  fs::create_directories(fs::path(path).parent_path());
  switch (c.planted) {
    case Planted::kFile:
      std::ofstream(path) << "1\n";
      break;
    case Planted::kDirectory:
      fs::create_directory(path);
      break;
    case Planted::kFifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      break;
  }
  ExpectOutcome(c.outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, StatusReadEntryTest,
    ::testing::Values(
        PlantedEntryCase{"ConfigAFifo", kConfig, Planted::kFifo, "fails EINVAL"},
        PlantedEntryCase{"ConfigADirectory", kConfig, Planted::kDirectory, "fails EISDIR"},
        PlantedEntryCase{"TestersDirectoryAFile", "/sim", Planted::kFile, "fails ENOTDIR"},
        PlantedEntryCase{"TestersDirectoryEmpty", "/sim", Planted::kDirectory, "state 0"},
        PlantedEntryCase{"ForcedStateAFifo", "/sim/sync_state", Planted::kFifo, "fails EINVAL"},
        PlantedEntryCase{"ForcedStateADirectory", "/sim/sync_state", Planted::kDirectory,
                         "fails EISDIR"},
        PlantedEntryCase{"FaultMarkerAFifo", "/sim/fail/mvx_svr_get_status", Planted::kFifo,
                         "fails EIO"},
        PlantedEntryCase{"FaultMarkerADirectory", "/sim/fail/mvx_svr_get_status",
                         Planted::kDirectory, "fails EIO"},
        PlantedEntryCase{"AnotherCallsFaultMarker", "/sim/fail/QUAVUISetMVX", Planted::kFile,
                         "state 0"},
        PlantedEntryCase{"FaultDirectoryAFile", "/sim/fail", Planted::kFile, "state 0"},
        PlantedEntryCase{"PidFileAFifo", "/var/run/rsyncd.pid", Planted::kFifo, "state 2"},
        PlantedEntryCase{"PidFileADirectory", "/var/run/rsyncd.pid", Planted::kDirectory,
                         "state 2"},
        PlantedEntryCase{"DaemonsDirectoryAFile", "/var/run", Planted::kFile, "state 2"},
        PlantedEntryCase{"LockFileAFifo", kLockFile, Planted::kFifo, "fails EINVAL"},
        PlantedEntryCase{"LockFileADirectory", kLockFile, Planted::kDirectory, "fails EINVAL"}),
    CaseName<PlantedEntryCase>);

}  // namespace
