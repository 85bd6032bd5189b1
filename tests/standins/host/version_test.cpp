// `webapi-host --version`: the program's name and the project's version on one line, exit 0.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/program_command.h"

namespace {

TEST(HostVersionTest, NamesTheProgramAndTheProjectsVersion) {
  CapturedRun run =
      RunCapturingOutput(ProgramCommand({WEBAPI_HOST_PATH, "--version"}), Captured::kStdoutAlone);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "webapi-host " PROJECT_VERSION "\n");
}

}  // namespace
