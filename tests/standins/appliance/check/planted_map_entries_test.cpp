// Entries planted in the account's directory, etc/config/service_map, before scripts/prepare-state
// runs again and before the main job starts: prepare-state gives nothing of root's to the account
// (it stops, naming the path, at an entry it would change that is not what it expects), and the
// appliance's check refuses the tree, naming the path, where the entry is one of the map's files
// that root opens; any other entry steers nothing and stops no start.
//
// The account owns the directory and plants links, FIFOs and directories itself; a hard link of a
// file of root's it can make where fs.protected_hardlinks is 0, and a file of another owner where
// that owner writes there: root plants those here, to the same effect.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/program_command.h"
#include "tests/support/temporary_appliance.h"

namespace {

namespace fs = std::filesystem;
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr uid_t kDaemon = 1;
constexpr char kMapDirectory[] = "etc/config/service_map";

struct PlantCase {
  std::string name;
  // Plants in the map directory, given it and a file of root's outside the tree; returns the
  // entry's name that the refusals must name.
  std::function<std::string(const std::string& map, const std::string& roots_file)> plant;
  // Whether prepare-state itself must stop: it does at the entries it changes.
  bool prepare_stops;
  // Whether the check refuses the tree: it does where root would open the entry.
  bool check_refuses = true;
};

void PrintTo(const PlantCase& c, std::ostream* out) {
  *out << c.name;
}

void Replace(const std::string& map, const std::string& name) {
  fs::remove(map + "/" + name);
}

class PlantedMapEntryTest : public ::testing::TestWithParam<PlantCase> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, as prepare-state and the check run";
    roots_file_ = fs::path(state_.root()).parent_path().string() + "/roots-secret";
    std::ofstream(roots_file_) << "secret\n";
    ASSERT_EQ(chmod(roots_file_.c_str(), 0600), 0);
  }
  TemporaryAppliance state_{TemporaryAppliance::Contents::kPreparedByScript};
  std::string roots_file_;
};

TEST_P(PlantedMapEntryTest, NothingOfRootsChangesHands) {
  const std::string map = state_.root() + "/" + kMapDirectory;
  const std::string named = map + "/" + GetParam().plant(map, roots_file_);

  CapturedRun prepared = RunCapturingOutput(
      {PREPARE_STATE_SCRIPT, state_.root(), "--admission-program", ADMISSION_PROGRAM});
  if (GetParam().prepare_stops) {
    EXPECT_EQ(prepared.exit_code, 1) << prepared.output;
    EXPECT_NE(prepared.output.find("prepare-state: " + named + " "), std::string::npos)
        << prepared.output;
  } else {
    EXPECT_EQ(prepared.exit_code, 0) << prepared.output;
  }
  struct stat info {};
  ASSERT_EQ(stat(roots_file_.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_gid, 0u);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  CapturedRun checked = RunCapturingOutput(ProgramCommand({CHECK_STATE_PROGRAM, state_.root()}));
  if (!GetParam().check_refuses) {
    EXPECT_EQ(checked.exit_code, 0) << checked.output;
    return;
  }
  EXPECT_EQ(checked.exit_code, 2) << checked.output;
  EXPECT_NE(checked.output.find("unsafe state tree: " + named + " ("), std::string::npos)
      << checked.output;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, PlantedMapEntryTest,
    ::testing::Values(
        PlantCase{"HardLinkOfARootFileAsTheMap",
                  [](const std::string& map, const std::string& roots_file) {
                    Replace(map, "volume.map");
                    fs::create_hard_link(roots_file, map + "/volume.map");
                    return "volume.map";
                  },
                  true},
        PlantCase{"HardLinkOfARootFileAsTheLock",
                  [](const std::string& map, const std::string& roots_file) {
                    fs::create_hard_link(roots_file, map + "/.volume.map.lock");
                    return ".volume.map.lock";
                  },
                  true},
        PlantCase{"SymbolicLinkToARootFileAsTheMap",
                  [](const std::string& map, const std::string& roots_file) {
                    Replace(map, "volume.map");
                    fs::create_symlink(roots_file, map + "/volume.map");
                    EXPECT_EQ(lchown((map + "/volume.map").c_str(), kNobody, kNogroup), 0);
                    return "volume.map";
                  },
                  true},
        PlantCase{"FifoAsTheMap",
                  [](const std::string& map, const std::string&) {
                    Replace(map, "volume.map");
                    EXPECT_EQ(mkfifo((map + "/volume.map").c_str(), 0644), 0);
                    EXPECT_EQ(chown((map + "/volume.map").c_str(), kNobody, kNogroup), 0);
                    return "volume.map";
                  },
                  true},
        PlantCase{"DirectoryAsTheLock",
                  [](const std::string& map, const std::string&) {
                    fs::create_directory(map + "/.volume.map.lock");
                    EXPECT_EQ(chown((map + "/.volume.map.lock").c_str(), kNobody, kNogroup), 0);
                    return ".volume.map.lock";
                  },
                  true},
        PlantCase{"MapOfAnotherOwner",
                  [](const std::string& map, const std::string&) {
                    EXPECT_EQ(chown((map + "/volume.map").c_str(), kDaemon, kDaemon), 0);
                    return "volume.map";
                  },
                  true},
        PlantCase{"AFileBesideTheMap",
                  [](const std::string& map, const std::string&) {
                    std::ofstream(map + "/notes") << "kept for root\n";
                    EXPECT_EQ(chown((map + "/notes").c_str(), kNobody, kNogroup), 0);
                    return "notes";
                  },
                  false, false},
        PlantCase{"ALinkToARootFileBesideTheMap",
                  [](const std::string& map, const std::string& roots_file) {
                    fs::create_symlink(roots_file, map + "/notes");
                    EXPECT_EQ(lchown((map + "/notes").c_str(), kNobody, kNogroup), 0);
                    return "notes";
                  },
                  false, false},
        PlantCase{"AFifoBesideTheMap",
                  [](const std::string& map, const std::string&) {
                    EXPECT_EQ(mkfifo((map + "/pipe").c_str(), 0644), 0);
                    EXPECT_EQ(chown((map + "/pipe").c_str(), kNobody, kNogroup), 0);
                    return "pipe";
                  },
                  false, false}),
    [](const ::testing::TestParamInfo<PlantCase>& case_info) { return case_info.param.name; });

}  // namespace
