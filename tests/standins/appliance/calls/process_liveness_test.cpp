// libquavcore's liveness test on pid files in a state directory, against real processes: Debian's
// rsync daemon writing its own pid file, and the processes that an account which forks until it
// gets a dead daemon's pid could leave behind that pid, asked by root and by the host's account.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/quavcore.h"
#include "tests/support/case_name.h"
#include "tests/support/child_process.h"
#include "tests/support/temporary_appliance.h"

namespace {

constexpr char kPidFile[] = "/var/run/rsyncd.pid";
// The words that run the rest as the account nobody, as a process of that account's would be.
const std::vector<std::string> kAsNobody{"setpriv", "--reuid=65534", "--regid=65534",
                                         "--clear-groups"};
// Debian's rsync in server mode: it writes its protocol version (a zero among its bytes), then
// waits for its client on its input.
const std::vector<std::string> kRsyncServer{"rsync", "--server", "--sender", ".", "."};
// A shell that says it runs, then waits on its input.
const std::vector<std::string> kWaitingShell{"sh", "-c", "echo ready; read line"};

std::vector<std::string> Join(std::vector<std::string> first,
                              const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// A pid that belonged to a process that has exited and been reaped.
pid_t DeadPid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// Starts words with its input held open and returns once its output holds ready.
std::unique_ptr<SpawnedProgram> StartWaiting(const std::vector<std::string>& words,
                                             const std::string& ready) {
  SpawnedProgram::Options options;
  options.input = SpawnedProgram::kPipe;
  auto program = std::make_unique<SpawnedProgram>(words, options);
  if (!program->WaitForOutput(ready)) {
    throw std::runtime_error("did not start: " + words[0] + ": " + program->output());
  }
  return program;
}

int AskAsRoot() {
  return QLIBCProcAliveByPidFile(kPidFile) != 0 ? 1 : 0;
}

// As the module asks when it switches on: with the host's account's effective ids.
int AskAsTheHostsAccount() {
  return RunAsUnprivileged([] { return AskAsRoot(); });
}

class ProcessLivenessTest : public ::testing::Test {
 protected:
  TemporaryAppliance state_;
};

TEST_F(ProcessLivenessTest, ADeadPidIsNotAlive) {
  state_.Write(kPidFile, std::to_string(DeadPid()));
  EXPECT_EQ(QLIBCProcAliveByPidFile(kPidFile), 0);
}

// The daemon is root's: only root can start a process that counts as it.
class LiveDaemonTest : public ProcessLivenessTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "only a process of root's counts as the rsync daemon";
  }

  // Sets the pid file's last write to seconds from now.
  void SetPidFileWritten(int seconds) const {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    timespec times[2] = {{0, UTIME_OMIT}, {now.tv_sec + seconds, now.tv_nsec}};
    if (utimensat(AT_FDCWD, state_.PathOf(kPidFile).c_str(), times, 0) != 0) {
      throw std::runtime_error("cannot set the pid file's time");
    }
  }
};

TEST_F(LiveDaemonTest, DebiansRsyncDaemonWritingItsOwnPidFileIsAliveUntilKilled) {
  // As scripts/run-appliance starts it, in a network of its own so that its port meets nothing.
  std::filesystem::create_directories(state_.PathOf("/var/run"));
  state_.Write("/etc/rsyncd.conf",
               "pid file = " + state_.PathOf(kPidFile) + "\nlog file = /dev/stdout\n");
  std::unique_ptr<SpawnedProgram> daemon =
      StartWaiting({"unshare", "--net", "--", "rsync", "--daemon", "--no-detach",
                    "--config=" + state_.PathOf("/etc/rsyncd.conf")},
                   "starting, listening on port");
  ASSERT_EQ(state_.Read(kPidFile), std::to_string(daemon->pid()) + "\n");
  EXPECT_EQ(AskAsRoot(), 1);
  EXPECT_EQ(AskAsTheHostsAccount(), 1);
  EXPECT_NE(QLIBCProcAliveByPidFile("var/run/rsyncd.pid"), 0);  // relative to the state directory

  // Killed, it leaves its pid file behind.
  daemon->Stop(SIGKILL);
  ASSERT_TRUE(state_.Exists(kPidFile));
  EXPECT_EQ(AskAsRoot(), 0);
  EXPECT_EQ(AskAsTheHostsAccount(), 0);
}

// Whether a caller takes the process for the daemon.
enum class Taken { kYes, kNo, kCannotTell };

struct BehindThePidCase {
  const char* name;
  std::vector<std::string> words;  // the process that holds the pid, started before the file
  const char* ready;   // what it writes once it runs its program ("": rsync's zero version byte)
  bool endedUnreaped;  // killed, and left a zombie
  Taken byRoot;
  Taken byTheHostsAccount;
};

void PrintTo(const BehindThePidCase& c, std::ostream* out) {
  *out << c.name;
}

class BehindThePidTest : public LiveDaemonTest,
                         public ::testing::WithParamInterface<BehindThePidCase> {};

TEST_P(BehindThePidTest, OnlyRootsRsyncCountsAsTheDaemon) {
  const BehindThePidCase& c = GetParam();
  // A program of root's under the daemon's name, through a link of that name.
  std::filesystem::create_directories(state_.PathOf("/links"));
  std::filesystem::create_symlink("/bin/sh", state_.PathOf("/links/rsync"));
  std::vector<std::string> words = c.words;
  if (words[0] == "links/rsync") words[0] = state_.PathOf("/links/rsync");
  std::unique_ptr<SpawnedProgram> process =
      StartWaiting(words, c.ready[0] == '\0' ? std::string(1, '\0') : c.ready);
  if (c.endedUnreaped) {
    process->Kill(SIGKILL);
    siginfo_t ended{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(process->pid()), &ended, WEXITED | WNOWAIT), 0);
  }
  state_.Write(kPidFile, std::to_string(process->pid()) + "\n");
  if (c.byRoot != Taken::kCannotTell) {
    EXPECT_EQ(AskAsRoot(), c.byRoot == Taken::kYes ? 1 : 0);
  }
  if (c.byTheHostsAccount != Taken::kCannotTell) {
    EXPECT_EQ(AskAsTheHostsAccount(), c.byTheHostsAccount == Taken::kYes ? 1 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Processes, BehindThePidTest,
    ::testing::Values(
        BehindThePidCase{"RootsRsync", kRsyncServer, "", false, Taken::kYes, Taken::kYes},
        // What an account can leave behind a dead daemon's pid: its own processes, whatever they
        // run.
        BehindThePidCase{"NobodysRsync", Join(kAsNobody, kRsyncServer), "", false, Taken::kNo,
                         Taken::kNo},
        BehindThePidCase{"NobodysOtherProgram", Join(kAsNobody, kWaitingShell), "ready", false,
                         Taken::kNo, Taken::kNo},
        BehindThePidCase{"RootsOtherProgram", kWaitingShell, "ready", false, Taken::kNo,
                         Taken::kNo},
        // Root sees the program behind the name; the host's account sees only the name, which
        // only root gave this process (an account's own set-user-id runs start after the pid
        // file, which the start-time cases refuse).
        BehindThePidCase{"RootsOtherProgramNamedRsync",
                         {"links/rsync", "-c", "echo ready; read line"},
                         "ready",
                         false,
                         Taken::kNo,
                         Taken::kCannotTell},
        // A daemon that has ended serves nothing, even before its parent reaps it.
        BehindThePidCase{"RootsRsyncEnded", kRsyncServer, "", true, Taken::kNo, Taken::kNo}),
    CaseName<BehindThePidCase>);

struct WrittenCase {
  const char* name;
  int secondsFromNow;  // when the pid file was last written, from now (the process just started)
  bool taken;
};

void PrintTo(const WrittenCase& c, std::ostream* out) {
  *out << c.name;
}

class PidFileWrittenTest : public LiveDaemonTest,
                           public ::testing::WithParamInterface<WrittenCase> {};

// A process that started after the pid file was written cannot be the daemon that wrote it: it
// took the pid of one that has died.
TEST_P(PidFileWrittenTest, OnlyAProcessStartedBeforeItsPidFileCounts) {
  state_.MarkRsyncDaemonAlive();
  SetPidFileWritten(GetParam().secondsFromNow);
  const int expected = GetParam().taken ? 1 : 0;
  EXPECT_EQ(AskAsRoot(), expected);
  EXPECT_EQ(AskAsTheHostsAccount(), expected);
}

INSTANTIATE_TEST_SUITE_P(Times, PidFileWrittenTest,
                         ::testing::Values(WrittenCase{"AnHourAfter", 3600, true},
                                           WrittenCase{"JustAfter", 0, true},
                                           WrittenCase{"TenSecondsBefore", -10, false},
                                           WrittenCase{"AnHourBefore", -3600, false},
                                           WrittenCase{"ADayBefore", -86400, false}),
                         CaseName<WrittenCase>);

// An upgrade of the rsync package renames a new program over the one the daemon runs, which the
// kernel then names as removed: the daemon that runs it is still the daemon.
TEST_F(LiveDaemonTest, ADaemonWhoseProgramAnUpgradeReplacedIsStillAlive) {
  std::filesystem::create_directories(state_.PathOf("/var/run"));
  int outcome = RunInChild([&] {
    // The upgrade happens in a mount namespace of this child's, on a copy of the program in a
    // file system of its own mounted over the programs' directory.
    const std::string copy = state_.PathOf("/rsync-copy");
    std::error_code failed;
    std::filesystem::copy_file("/usr/bin/rsync", copy, failed);
    if (failed || unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/usr/bin", "tmpfs", 0, "mode=0755") != 0) {
      return 100;
    }
    std::filesystem::copy_file(copy, "/usr/bin/rsync", failed);
    if (failed || chmod("/usr/bin/rsync", 0755) != 0) return 101;
    std::unique_ptr<SpawnedProgram> daemon =
        StartWaiting({"/usr/bin/rsync", "--server", "--sender", ".", "."}, std::string(1, '\0'));
    state_.Write(kPidFile, std::to_string(daemon->pid()) + "\n");
    if (AskAsRoot() != 1) return 1;
    std::filesystem::copy_file(copy, "/usr/bin/rsync.dpkg-new", failed);
    if (failed || rename("/usr/bin/rsync.dpkg-new", "/usr/bin/rsync") != 0) return 102;
    const std::string link = "/proc/" + std::to_string(daemon->pid()) + "/exe";
    if (std::filesystem::read_symlink(link) != "/usr/bin/rsync (deleted)") return 103;
    if (AskAsRoot() != 1) return 2;
    return AskAsTheHostsAccount() == 1 ? 0 : 3;
  });
  EXPECT_EQ(outcome, 0);
}

TEST_F(LiveDaemonTest, TheDaemonIsAliveUntilItEndsAndItsReapedPidIsNot) {
  std::unique_ptr<SpawnedProgram> rsync = StartWaiting(kRsyncServer, std::string(1, '\0'));
  state_.Write(kPidFile, std::to_string(rsync->pid()) + "\n");
  EXPECT_EQ(AskAsRoot(), 1);
  rsync->Stop(SIGKILL);
  EXPECT_EQ(AskAsRoot(), 0);
}

TEST_F(LiveDaemonTest, GarbageInThePidFileIsNotAlive) {
  const std::string pid = std::to_string(state_.RsyncDaemonStandInPid());
  const std::string contents[] = {"",
                                  "\n",
                                  "0\n",
                                  "-" + pid,
                                  "+" + pid,
                                  " " + pid,
                                  pid + "x",
                                  pid + "\n" + pid,
                                  "99999999999",
                                  "2147483648",
                                  "0x10",
                                  pid + std::string(1, '\0'),
                                  pid + std::string(100, ' ')};
  for (const std::string& text : contents) {
    SCOPED_TRACE("pid file: [" + text + "]");
    state_.Write(kPidFile, text);
    EXPECT_EQ(QLIBCProcAliveByPidFile(kPidFile), 0);
  }
  state_.Write(kPidFile, pid + " \t\r\n");
  EXPECT_NE(QLIBCProcAliveByPidFile(kPidFile), 0);
}

TEST_F(LiveDaemonTest, PathsThatLeaveTheStateDirectoryAreRejected) {
  const std::string pid = std::to_string(state_.RsyncDaemonStandInPid());
  state_.Write(kPidFile, pid);
  state_.Write("/var/lib/pid", pid);
  ASSERT_NE(QLIBCProcAliveByPidFile("/var/lib/pid"), 0);
  const char* paths[] = {"/var/run/../lib/pid", "../pid", "/var/run/..", "..", ""};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(QLIBCProcAliveByPidFile(path), 0);
  }
  EXPECT_EQ(QLIBCProcAliveByPidFile(nullptr), 0);
  // ".." inside a name is an ordinary name.
  state_.Write("/var/run/a..b", pid);
  EXPECT_NE(QLIBCProcAliveByPidFile("/var/run/a..b"), 0);
}

TEST_F(LiveDaemonTest, MissingFileDirectoryOrFaultIsNotAlive) {
  const std::string pid = std::to_string(state_.RsyncDaemonStandInPid());
  EXPECT_EQ(QLIBCProcAliveByPidFile(kPidFile), 0);
  state_.Write("/var/run/rsyncd.pid/inside", pid);
  EXPECT_EQ(QLIBCProcAliveByPidFile(kPidFile), 0);
  state_.Remove("/var/run/rsyncd.pid");
  state_.Write(kPidFile, pid);
  ASSERT_NE(QLIBCProcAliveByPidFile(kPidFile), 0);
  state_.InjectFault("QLIBCProcAliveByPidFile");
  EXPECT_EQ(QLIBCProcAliveByPidFile(kPidFile), 0);
}

}  // namespace
