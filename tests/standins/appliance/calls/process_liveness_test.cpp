// libquavcore's liveness test on pid files in a state directory, against real processes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/quavcore.h"
#include "tests/support/child_process.h"
#include "tests/support/temporary_appliance.h"

namespace {

constexpr char kPidFile[] = "/var/run/rsyncd.pid";

class ProcessLivenessTest : public ::testing::Test {
 protected:
  // A pid that belonged to a process that has exited and been reaped.
  static pid_t DeadPid() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
  }

  TemporaryAppliance state_;
};

TEST_F(ProcessLivenessTest, ARunningChildIsAliveAndItsReapedPidIsNot) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pause();
    _exit(0);
  }
  state_.Write(kPidFile, std::to_string(child) + "\n");
  EXPECT_NE(QLIBCProcAliveByPidFile(kPidFile), 0);
  EXPECT_NE(QLIBCProcAliveByPidFile("var/run/rsyncd.pid"), 0);  // relative to the state directory

  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(QLIBCProcAliveByPidFile(kPidFile), 0);
}

TEST_F(ProcessLivenessTest, ADeadPidIsNotAlive) {
  state_.Write(kPidFile, std::to_string(DeadPid()));
  EXPECT_EQ(QLIBCProcAliveByPidFile(kPidFile), 0);
}

TEST_F(ProcessLivenessTest, AProcessOfAnotherUserIsAlive) {
  if (geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  // Unprivileged, signalling pid 1 is refused with EPERM, which still says that it lives.
  state_.Write(kPidFile, "1\n");
  EXPECT_EQ(RunAsUnprivileged([] { return QLIBCProcAliveByPidFile(kPidFile); }), 1);
}

TEST_F(ProcessLivenessTest, GarbageInThePidFileIsNotAlive) {
  const std::string ownPid = std::to_string(getpid());
  const std::string contents[] = {"",
                                  "\n",
                                  "0\n",
                                  "-" + ownPid,
                                  "+" + ownPid,
                                  " " + ownPid,
                                  ownPid + "x",
                                  ownPid + "\n" + ownPid,
                                  "99999999999",
                                  "2147483648",
                                  "0x10",
                                  ownPid + std::string(1, '\0'),
                                  ownPid + std::string(100, ' ')};
  for (const std::string& text : contents) {
    SCOPED_TRACE("pid file: [" + text + "]");
    state_.Write(kPidFile, text);
    EXPECT_EQ(QLIBCProcAliveByPidFile(kPidFile), 0);
  }
  state_.Write(kPidFile, ownPid + " \t\r\n");
  EXPECT_NE(QLIBCProcAliveByPidFile(kPidFile), 0);
}

TEST_F(ProcessLivenessTest, PathsThatLeaveTheStateDirectoryAreRejected) {
  const std::string ownPid = std::to_string(getpid());
  state_.Write(kPidFile, ownPid);
  state_.Write("/var/lib/pid", ownPid);
  ASSERT_NE(QLIBCProcAliveByPidFile("/var/lib/pid"), 0);
  const char* paths[] = {"/var/run/../lib/pid", "../pid", "/var/run/..", "..", ""};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(QLIBCProcAliveByPidFile(path), 0);
  }
  EXPECT_EQ(QLIBCProcAliveByPidFile(nullptr), 0);
  // ".." inside a name is an ordinary name.
  state_.Write("/var/run/a..b", ownPid);
  EXPECT_NE(QLIBCProcAliveByPidFile("/var/run/a..b"), 0);
}

TEST_F(ProcessLivenessTest, MissingFileDirectoryOrFaultIsNotAlive) {
  EXPECT_EQ(QLIBCProcAliveByPidFile(kPidFile), 0);
  state_.Write("/var/run/rsyncd.pid/inside", std::to_string(getpid()));
  EXPECT_EQ(QLIBCProcAliveByPidFile(kPidFile), 0);
  state_.Remove("/var/run/rsyncd.pid");
  state_.Write(kPidFile, std::to_string(getpid()));
  state_.InjectFault("QLIBCProcAliveByPidFile");
  EXPECT_EQ(QLIBCProcAliveByPidFile(kPidFile), 0);
}

}  // namespace
