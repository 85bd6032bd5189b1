// The privileged section with the kernel's real ids: a worker running with an unprivileged
// effective user while its saved ids stay root, and one that dropped root for good. Needs root to
// set up.
#include <grp.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>

#include "standins/host/library/request.h"
#include "standins/host/library/response.h"
#include "standins/host/modules/module_loader.h"
#include "tests/support/temporary_appliance.h"

namespace {

constexpr uid_t kUnprivilegedUser = 65534;   // nobody
constexpr gid_t kUnprivilegedGroup = 65534;  // nogroup

struct ChildResult {
  int exitCode = -1;
  std::string output;  // what the child printed
  std::string log;     // its system log lines, echoed to stderr
};

std::string ReadAll(FILE* file) {
  std::string text;
  rewind(file);
  char buffer[4096];
  size_t read;
  while ((read = fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, read);
  (void)fclose(file);
  return text;
}

// Runs body in a forked child whose stdout and stderr go to files; the child's syslog lines are
// echoed to its stderr.
ChildResult RunInChild(const std::function<int()>& body) {
  FILE* output = tmpfile();
  FILE* log = tmpfile();
  (void)fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(fileno(output), STDOUT_FILENO);
    dup2(fileno(log), STDERR_FILENO);
    openlog("real-ids-test", LOG_PERROR, LOG_USER);
    const int code = body();
    (void)fflush(nullptr);
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ChildResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.output = ReadAll(output);
  result.log = ReadAll(log);
  return result;
}

// Loads the module, takes up the worker's ids (false when that fails), calls "get" through the
// loader and prints the outcome and the ids the process has afterwards. The module is loaded
// before the ids change, as the host does: the account need not reach the build tree.
int CallGetAndReport(const std::function<bool()>& takeUpWorkerIds) {
  webapi::ModuleSet modules;
  modules.Load(MVX_MODULE_PATH);
  if (!takeUpWorkerIds()) return 3;
  webapi::Route route = modules.Find("QUAV.MVX.Server", 1, "get");
  if (route.status != webapi::RouteStatus::kFound) return 2;
  webapi::Request request;
  webapi::Response response;
  route.handler(&request, &response);
  uid_t realUid, effectiveUid, savedUid;
  gid_t realGid, effectiveGid, savedGid;
  getresuid(&realUid, &effectiveUid, &savedUid);
  getresgid(&realGid, &effectiveGid, &savedGid);
  printf("outcome=%s code=%d\n",
         response.outcome() == webapi::Response::Outcome::kSuccess ? "success" : "error",
         response.error_code());
  printf("uids=%u,%u,%u gids=%u,%u,%u\n", realUid, effectiveUid, savedUid, realGid, effectiveGid,
         savedGid);
  return 0;
}

class RealIdsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to arrange the child's ids";
  }
  TemporaryAppliance appliance{TemporaryAppliance::Contents::kPreparedByScript};
};

TEST_F(RealIdsTest, RaisesToRootForTheReadAndRestoresTheWorkersIds) {
  ChildResult result = RunInChild([] {
    return CallGetAndReport([] {
      return setgroups(0, nullptr) == 0 && setresgid(-1, kUnprivilegedGroup, -1) == 0 &&
             setresuid(-1, kUnprivilegedUser, -1) == 0;
    });
  });
  ASSERT_EQ(result.exitCode, 0) << result.output << result.log;
  // The simulated read succeeds only as root: a success shows the section raised the ids.
  EXPECT_NE(result.output.find("outcome=success"), std::string::npos)
      << result.output << result.log;
  EXPECT_NE(result.output.find("uids=0,65534,0 gids=0,65534,0"), std::string::npos)
      << result.output;
  EXPECT_NE(result.log.find("get.cpp:48 WARNING: setresgid(-1, 0, -1)"), std::string::npos)
      << result.log;
  EXPECT_NE(result.log.find("get.cpp:48 WARNING: setresuid(-1, 0, -1)"), std::string::npos)
      << result.log;
  EXPECT_NE(result.log.find("get.cpp:50 WARNING: setresuid(-1, 0, -1)"), std::string::npos)
      << result.log;
  EXPECT_EQ(result.log.find("ERROR"), std::string::npos) << result.log;
}

TEST_F(RealIdsTest, WorkerThatDroppedRootForGoodLogsTheRefusalAndStillAnswers) {
  ChildResult result = RunInChild([] {
    return CallGetAndReport([] {
      return setgroups(0, nullptr) == 0 &&
             setresgid(kUnprivilegedGroup, kUnprivilegedGroup, kUnprivilegedGroup) == 0 &&
             setresuid(kUnprivilegedUser, kUnprivilegedUser, kUnprivilegedUser) == 0;
    });
  });
  ASSERT_EQ(result.exitCode, 0) << result.output << result.log;
  EXPECT_NE(result.output.find("outcome=error code=601"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("uids=65534,65534,65534"), std::string::npos) << result.output;
  EXPECT_NE(result.log.find("get.cpp:48 ERROR: setresgid(-1, 0, -1) [Operation not permitted]"),
            std::string::npos)
      << result.log;
  EXPECT_NE(result.log.find("get.cpp:48 ERROR: ENTERCriticalSection"), std::string::npos)
      << result.log;
  EXPECT_NE(result.log.find("get.cpp:52 Fail to get MVX status"), std::string::npos) << result.log;
}

}  // namespace
