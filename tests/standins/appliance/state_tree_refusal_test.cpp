// The appliance's check program refuses a state tree that breaks the ownership rule: one line
// naming the path, and exit status 2.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/appliance_state.h"
#include "tests/support/program_command.h"

namespace {

namespace fs = std::filesystem;

// Runs the check program on a tree broken on purpose and captures what it prints and how it ends.
// Each case's arrange function breaks one thing and returns the path that the refusal must name;
// the test then hands the tree to RunCheck and matches the CheckRun it gets back. An exit code
// still at -1 means that no pipe could be made and the program was not started.
struct CheckRun {
  int exit_code = -1;
  std::string output;  // stdout and stderr together
};

// Joins both of the child's output streams in one pipe and reads it to the end before waiting for
// the child. Waiting first could hang, as a child that fills the pipe blocks until someone reads.
CheckRun RunCheck(const std::string& state) {
  int out[2];
  if (pipe(out) != 0) return {};
  std::vector<std::string> words = ProgramCommand({CHECK_STATE_PROGRAM, state});
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  // The pointers refer into words, which must stay unchanged until execv has copied them.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    execv(argv[0], argv.data());
    // Reached only when execv fails; 127 cannot be mistaken for the refusal's 2.
    _exit(127);
  }
  // The read loop sees end of file only once each write end is closed, this process's copy
  // included.
  close(out[1]);
  CheckRun run;
  char buffer[4096];
  ssize_t count;
  while ((count = read(out[0], buffer, sizeof(buffer))) > 0) {
    run.output.append(buffer, static_cast<size_t>(count));
  }
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // Death by a signal is reported as a shell does it: signal 11 gives 139.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

struct RefusalCase {
  std::string name;
  // Breaks the tree; returns the path the refusal must name.
  std::function<std::string(const std::string& state)> arrange;
};

// googletest finds this overload by argument lookup and prints the case's name instead of the
// object's bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}

class StateTreeRefusalTest : public ::testing::TestWithParam<RefusalCase> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to the account";
  }
  ApplianceState state_;
};

TEST_P(StateTreeRefusalTest, StopsWithOneLineNamingThePath) {
  const std::string named = GetParam().arrange(state_.root());
  CheckRun run = RunCheck(state_.root());
  EXPECT_EQ(run.exit_code, 2) << run.output;
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix.
  EXPECT_EQ(run.output.rfind("quav-sim-check-state: unsafe state tree: ", 0), 0u) << run.output;
  // The space before and the " (" after pin down the whole path, so a longer path that merely
  // contains the named one does not match.
  EXPECT_NE(run.output.find(" " + named + " ("), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;  // one line, no more
}

INSTANTIATE_TEST_SUITE_P(
    Trees, StateTreeRefusalTest,
    ::testing::Values(RefusalCase{"RootSideFileOfTheAccount",
                                  [](const std::string& state) {
                                    std::string config = state + "/etc/rsyncd.conf";
                                    EXPECT_EQ(lchown(config.c_str(), 65534, 65534), 0);
                                    return config;
                                  }},
                      RefusalCase{"BehindAPrivateDirectory",
                                  [](const std::string& state) {
                                    // This directory lies above the state root: the tree itself
                                    // stays as it was, but other accounts can no longer pass
                                    // through to it.
                                    std::string parent = fs::path(state).parent_path().string();
                                    EXPECT_EQ(chmod(parent.c_str(), 0700), 0);
                                    return parent;
                                  }}),
    [](const ::testing::TestParamInfo<RefusalCase>& case_info) { return case_info.param.name; });

}  // namespace
