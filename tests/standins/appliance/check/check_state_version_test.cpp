// `quav-sim-check-state --version`: the program's name and the project's version on one line,
// exit 0, without a state directory to check.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/program_command.h"

namespace {

TEST(CheckStateVersionTest, NamesTheProgramAndTheProjectsVersion) {
  CapturedRun run = RunCapturingOutput(ProgramCommand({CHECK_STATE_PROGRAM, "--version"}),
                                       Captured::kStdoutAlone);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "quav-sim-check-state " PROJECT_VERSION "\n");
}

}  // namespace
