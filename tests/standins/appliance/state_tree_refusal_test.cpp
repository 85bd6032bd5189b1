// The host started as root refuses a state tree that breaks the ownership rule, for both serve and
// call, before it loads a module or listens: one line naming the path, and a failing exit status.
#include <fcntl.h>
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

struct HostRun {
  int exit_code = -1;
  std::string output;  // stdout and stderr together
};

HostRun RunHost(const std::vector<std::string>& arguments) {
  int out[2];
  if (pipe(out) != 0) return {};
  std::vector<std::string> words = ProgramCommand({WEBAPI_HOST_PATH});
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  HostRun run;
  char buffer[4096];
  ssize_t count;
  while ((count = read(out[0], buffer, sizeof(buffer))) > 0) {
    run.output.append(buffer, static_cast<size_t>(count));
  }
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

struct RefusalCase {
  std::string name;
  // Breaks the tree; returns the path the refusal must name.
  std::function<std::string(const std::string& state)> arrange;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}

class StateTreeRefusalTest : public ::testing::TestWithParam<RefusalCase> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the host checks the tree only when started as root";
  }
  ApplianceState state_;
};

TEST_P(StateTreeRefusalTest, ServeAndCallStopWithOneLineNamingThePath) {
  const std::string named = GetParam().arrange(state_.root());
  const std::vector<std::vector<std::string>> commands{
      {"serve", "--port", "0", "--module", MVX_MODULE_PATH, "--state", state_.root()},
      {"call", "--module", MVX_MODULE_PATH, "--state", state_.root(), "--api", "QUAV.MVX.Server",
       "--version", "1", "--method", "get"}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front());
    HostRun run = RunHost(command);
    EXPECT_EQ(run.exit_code, 2) << run.output;
    EXPECT_EQ(run.output.rfind("webapi-host: unsafe state tree: ", 0), 0u) << run.output;
    EXPECT_NE(run.output.find(" " + named + " ("), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;  // one line, no more
  }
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
                                    std::string parent = fs::path(state).parent_path().string();
                                    EXPECT_EQ(chmod(parent.c_str(), 0700), 0);
                                    return parent;
                                  }}),
    [](const ::testing::TestParamInfo<RefusalCase>& case_info) { return case_info.param.name; });

}  // namespace
