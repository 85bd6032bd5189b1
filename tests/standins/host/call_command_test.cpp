// `webapi-host call`: one request through the dispatch, its answer as one line of JSON, and an exit
// status that tells a success (0), an error answer (1) and a call that could not be made (2); as
// root, a call out of the account's reach to its end.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/program_command.h"

namespace {

// The call's answer is its stdout alone; what it logs goes to the test's stderr.
CapturedRun RunCall(const std::vector<std::string>& arguments) {
  std::vector<std::string> words = ProgramCommand({WEBAPI_HOST_PATH, "call"});
  words.insert(words.end(), arguments.begin(), arguments.end());
  return RunCapturingOutput(words, Captured::kStdoutAlone);
}

Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  std::istringstream stream(text);
  std::string errors;
  if (!Json::parseFromStream(Json::CharReaderBuilder(), stream, &value, &errors)) {
    ADD_FAILURE() << "not JSON: " << text;
  }
  return value;
}

struct CallCase {
  std::string name;
  std::vector<std::string> arguments;
  int exit_code;
  std::string answer;  // the line printed on stdout; empty when nothing is
};

void PrintTo(const CallCase& c, std::ostream* out) {
  *out << c.name;
}

class CallCommandTest : public ::testing::TestWithParam<CallCase> {};

TEST_P(CallCommandTest, PrintsTheAnswerAndExitsWithItsStatus) {
  CapturedRun run = RunCall(GetParam().arguments);
  EXPECT_EQ(run.exit_code, GetParam().exit_code) << run.output;
  if (GetParam().answer.empty()) {
    EXPECT_EQ(run.output, "");
    return;
  }
  EXPECT_EQ(ParseJson(run.output), ParseJson(GetParam().answer)) << run.output;
  EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << "one line: " << run.output;
}

const std::vector<std::string> kTestModule{"--module",  TEST_MODULE_PATH, "--api",
                                           "Test.Host", "--version",      "1"};

std::vector<std::string> With(std::vector<std::string> words) {
  std::vector<std::string> arguments = kTestModule;
  arguments.insert(arguments.end(), words.begin(), words.end());
  return arguments;
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CallCommandTest,
    ::testing::Values(CallCase{"Success", With({"--method", "echo", "value=[1,\"a\"]"}), 0,
                               R"({"success":true,"data":{"value":[1,"a"]}})"},
                      CallCase{"ErrorAnswer", With({"--method", "nothing"}), 1,
                               R"({"success":false,"error":{"code":103}})"},
                      CallCase{"ParameterWithoutValue", With({"--method", "echo", "value"}), 2, ""},
                      CallCase{"UnknownOption", With({"--method", "echo", "--no-such-option"}), 2,
                               ""},
                      CallCase{"MissingMethod", kTestModule, 2, ""},
                      CallCase{"ModuleThatIsNoLibrary",
                               {"--module", "/dev/null", "--api", "Test.Host", "--version", "1",
                                "--method", "echo"},
                               2,
                               ""}),
    [](const ::testing::TestParamInfo<CallCase>& case_info) { return case_info.param.name; });

// Started as root, a call keeps root's real and saved ids and stays non-dumpable to its end, as a
// worker does: the account can neither signal it nor open its memory once the call has answered.
// The answer's write is the gate: the call's stdout is a full pipe, so it waits there, done.
TEST(CallAccountTest, TheAccountReachesNoCallThatHasAnswered) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, for a call that keeps root in reserve";
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC | O_NONBLOCK), 0);
  ASSERT_GT(fcntl(out[1], F_SETPIPE_SZ, 4096), 0);
  const std::string filler(4096, 'x');
  while (write(out[1], filler.data(), filler.size()) > 0) {
  }
  ASSERT_EQ(errno, EAGAIN);
  ASSERT_EQ(fcntl(out[1], F_SETFL, 0), 0);  // the call's write waits rather than fails
  SpawnedProgram::Options options;
  options.output = out[1];
  options.errors = SpawnedProgram::kInherit;
  SpawnedProgram call(
      ProgramCommand({WEBAPI_HOST_PATH, "call", "--module", TEST_MODULE_PATH, "--api", "Test.Host",
                      "--version", "1", "--method", "echo", "value=1"}),
      options);
  close(out[1]);
  // The call is done once it waits to write into the pipe (the kernel's pipe_write, or
  // anon_pipe_write in newer kernels).
  const std::string wchan = "/proc/" + std::to_string(call.pid()) + "/wchan";
  for (std::string where; where.find("pipe_write") == std::string::npos;) {
    std::ifstream(wchan) >> where;
    ASSERT_TRUE(call.Alive()) << "the call ended before it answered";
  }
  const std::string memory = "/proc/" + std::to_string(call.pid()) + "/mem";
  const pid_t attacker = fork();
  ASSERT_GE(attacker, 0);
  if (attacker == 0) {
    const gid_t group = 65534;
    if (setgroups(1, &group) != 0 || setresgid(group, group, group) != 0 ||
        setresuid(65534, 65534, 65534) != 0) {
      _exit(2);
    }
    const bool stopped = kill(call.pid(), SIGSTOP) == 0;
    const int opened_memory = open(memory.c_str(), O_RDONLY | O_CLOEXEC);
    const bool opened = opened_memory >= 0;
    if (opened) close(opened_memory);
    if (stopped) kill(call.pid(), SIGCONT);
    _exit(stopped || opened ? 1 : 0);
  }
  int attacker_status = 0;
  ASSERT_EQ(waitpid(attacker, &attacker_status, 0), attacker);
  EXPECT_TRUE(WIFEXITED(attacker_status) && WEXITSTATUS(attacker_status) == 0)
      << "the account stopped the call or opened its memory";

  std::string output;
  char buffer[4096];
  ssize_t count;
  ASSERT_EQ(fcntl(out[0], F_SETFL, 0), 0);
  while ((count = read(out[0], buffer, sizeof(buffer))) > 0) {
    output.append(buffer, static_cast<size_t>(count));
  }
  close(out[0]);
  EXPECT_EQ(call.Wait(), 0) << output;
  EXPECT_EQ(output, filler + R"({"data":{"value":1},"success":true})"
                             "\n");
}

}  // namespace
