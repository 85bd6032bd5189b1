// The running host with --log-file: a flood of requests leaves the log and its older file within
// their bound, holding the newest lines, and the host still answers; a log file that the account
// could read, or a link, stops the host at its start, on the terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/standins/host/support/host_process.h"
#include "tests/standins/host/support/http_client.h"
#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/program_command.h"

namespace {

constexpr size_t kBound = size_t{64} * 1024;
constexpr int kFlood = 20000;  // about thirty bounds' worth of access lines

class BoundedLogTest : public ::testing::Test {
 protected:
  BoundedLogTest() {
    char pattern[] = "/tmp/webapi-host-log-XXXXXX";
    directory_ = mkdtemp(pattern);
    log_ = directory_ + "/host.log";
  }
  ~BoundedLogTest() override { std::filesystem::remove_all(directory_); }

  std::string directory_;
  std::string log_;
};

TEST_F(BoundedLogTest, AFloodLeavesTheNewestLinesWithinTheBoundAndTheHostAnswering) {
  HostProcess host({"--module", TEST_MODULE_PATH, "--workers", "1", "--keep-alive-requests",
                    "1000000", "--log-file", log_, "--log-file-bytes", std::to_string(kBound)});
  TestConnection client(host.port());
  for (int i = 0; i < kFlood; ++i) {
    char target[96];
    // A method of its own per request, so that its access line says which request it was.
    (void)std::snprintf(target, sizeof(target),
                        "/webapi/entry.cgi?api=Test.Host&version=1&method=m%05d", i);
    auto answer = client.Send("GET", target);
    ASSERT_TRUE(answer && answer->result_int() == 200) << "request " << i;
  }
  auto after = HttpGet(host.port(), "/webapi/entry.cgi?api=Test.Host&version=1&method=echo");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->result_int(), 200);
  const int status = host.Stop();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  EXPECT_EQ(host.Log().find("access "), std::string::npos) << "the lines went to the file alone";
  for (const std::string& path : {log_, log_ + ".1"}) {
    SCOPED_TRACE(path);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_LE(static_cast<size_t>(info.st_size), kBound);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, geteuid());
  }
  const std::string older = FileText(log_ + ".1");
  EXPECT_GT(older.size(), kBound / 2) << "the older file was started afresh only when full";
  const std::string kept = older + FileText(log_);
  const std::string kStopped = "]: stopped\n";
  EXPECT_EQ(
      kept.compare(kept.size() - std::min(kept.size(), kStopped.size()), kStopped.size(), kStopped),
      0)
      << "the last line is the stop's";
  EXPECT_NE(kept.find("Test.Host/1/echo success"), std::string::npos);
  // The flood's lines that are kept run without a gap up to its last request.
  std::vector<int> numbers;
  const std::regex access("Test\\.Host/1/m([0-9]{5}) host-error 103");
  for (std::sregex_iterator match(kept.begin(), kept.end(), access), end; match != end; ++match) {
    numbers.push_back(std::stoi((*match)[1]));
  }
  ASSERT_GT(numbers.size(), kBound / 100);
  EXPECT_GT(numbers.front(), 0) << "the oldest lines have made way";
  EXPECT_EQ(numbers.back(), kFlood - 1);
  for (size_t i = 1; i < numbers.size(); ++i) {
    ASSERT_EQ(numbers[i], numbers[i - 1] + 1)
        << "a line is missing after request " << numbers[i - 1];
  }
}

TEST_F(BoundedLogTest, StartedAsRootTheAccountCannotReadTheLog) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, whose host serves with the account's ids";
  {
    HostProcess host({"--module", TEST_MODULE_PATH, "--workers", "1", "--log-file", log_});
    ASSERT_TRUE(HttpGet(host.port(), "/webapi/entry.cgi?api=Test.Host&version=1&method=echo"));
  }
  ASSERT_NE(FileText(log_).find("worker ready (euid 65534, egid 65534)"), std::string::npos);
  const std::string log = log_;
  EXPECT_EQ(RunAsUnprivileged([&log] {
              const int fd = open(log.c_str(), O_RDONLY | O_CLOEXEC);
              return fd < 0 && errno == EACCES ? 0 : 1;
            }),
            0);
}

// Starts the host with the log file; its exit code and what it printed.
CapturedRun StartWithLogFile(const std::string& log) {
  return RunCapturingOutput(ProgramCommand(
      {WEBAPI_HOST_PATH, "serve", "--module", TEST_MODULE_PATH, "--port", "0", "--log-file", log}));
}

TEST_F(BoundedLogTest, ASymbolicLinkInTheLogsPlaceStopsTheHostOnTheTerminal) {
  ASSERT_EQ(symlink("/etc/passwd", log_.c_str()), 0);
  CapturedRun run = StartWithLogFile(log_);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.output.find("webapi-host: unsafe log file: " + log_ + " is a symbolic link"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("listening"), std::string::npos) << run.output;
}

TEST_F(BoundedLogTest, ALogFileTheAccountMayReadStopsTheHostOnTheTerminal) {
  if (geteuid() != 0) GTEST_SKIP() << "the account's rules apply to a host started as root";
  std::ofstream(log_) << "older lines\n";
  ASSERT_EQ(chmod(log_.c_str(), 0644), 0);
  CapturedRun run = StartWithLogFile(log_);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.output.find("webapi-host: unsafe log file: nobody may read " + log_),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("listening"), std::string::npos) << run.output;
}

}  // namespace
