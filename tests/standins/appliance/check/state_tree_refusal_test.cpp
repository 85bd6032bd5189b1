// The appliance's check program refuses a state tree that breaks the ownership rule: one line
// naming the path, and exit status 2.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/program_command.h"
#include "tests/support/temporary_appliance.h"

namespace {

namespace fs = std::filesystem;

CapturedRun RunCheck(const std::string& state) {
  // The result carries both the exit code and the text the program wrote, and the test judges a
  // refusal by the two together.
  return RunCapturingOutput(ProgramCommand({CHECK_STATE_PROGRAM, state}));
}

struct RefusalCase {
  std::string name;
  // Breaks the tree; returns the path the refusal must name.
  std::function<std::string(const std::string& state)> arrange;
};

// gtest finds this by argument-dependent lookup; without it, a failing case would be shown as the
// raw bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}

class StateTreeRefusalTest : public ::testing::TestWithParam<RefusalCase> {
 protected:
  void SetUp() override {
    // The skip leaves SetUp, and gtest then does not run the test body, so no case reaches its
    // arrange step without the right to change owners.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to the account";
  }
  TemporaryAppliance state_{TemporaryAppliance::Contents::kPreparedByScript};
};

TEST_P(StateTreeRefusalTest, StopsWithOneLineNamingThePath) {
  const std::string named = GetParam().arrange(state_.root());
  CapturedRun run = RunCheck(state_.root());
  EXPECT_EQ(run.exit_code, 2) << run.output;
  EXPECT_EQ(run.output.rfind("quav-sim-check-state: unsafe state tree: ", 0), 0u) << run.output;
  // The space before and the " (" after pin the whole path. A refusal naming the state root
  // instead of its parent would not match, since there the parent is followed by "/".
  EXPECT_NE(run.output.find(" " + named + " ("), std::string::npos) << run.output;
  // On empty output both sides are npos, so it is the prefix check above that catches a silent
  // program.
  EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;  // one line, no more
}

INSTANTIATE_TEST_SUITE_P(
    Trees, StateTreeRefusalTest,
    ::testing::Values(RefusalCase{"RootSideFileOfTheAccount",
                                  [](const std::string& state) {
                                    std::string config = state + "/etc/rsyncd.conf";
                                    // EXPECT rather than ASSERT, because ASSERT returns without a
                                    // value and this lambda must return a string.
                                    EXPECT_EQ(lchown(config.c_str(), 65534, 65534), 0);
                                    return config;
                                  }},
                      RefusalCase{"BehindAPrivateDirectory",
                                  [](const std::string& state) {
                                    // This directory lies above the state root, so the refusal has
                                    // to name a path outside the tree it was given.
                                    std::string parent = fs::path(state).parent_path().string();
                                    EXPECT_EQ(chmod(parent.c_str(), 0700), 0);
                                    return parent;
                                  }}),
    [](const ::testing::TestParamInfo<RefusalCase>& case_info) { return case_info.param.name; });

}  // namespace
