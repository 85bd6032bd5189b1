// What the libraries remember of a daemon they have verified never outlives it, nor speaks for
// another: the daemon ended (reaped or not), its pid taken by another process, the descriptor kept
// of it replaced by its host, a state directory made anew at the same path, processes forked while
// another thread asks. Asked both through QLIBCProcAliveByPidFile (libquavcore) and the status read
// (libmvx), each of which keeps its own.
#include <errno.h>
#include <fcntl.h>
#include <linux/sched.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/mvx.h"
#include "platform/quavcore.h"
#include "tests/support/child_process.h"
#include "tests/support/temporary_appliance.h"

namespace {

namespace fs = std::filesystem;

constexpr char kPidFile[] = "/var/run/rsyncd.pid";
constexpr char kConfig[] = "/etc/config/mvx.conf";
// Debian's rsync in server mode: it writes its protocol version (a zero among its bytes), then
// waits for its client on its input.
const std::vector<std::string> kRsyncServer{"rsync", "--server", "--sender", ".", "."};

int AskedAlive() {
  return QLIBCProcAliveByPidFile(kPidFile) != 0 ? 1 : 0;
}

// The status read's state, or -100 when it fails.
int32_t ReadState() {
  SvrStatus status{};
  const int32_t state = mvx_svr_get_status(&status) < 0 ? -100 : status.state;
  mvx_svr_put_status(&status);
  return state;
}

std::unique_ptr<SpawnedProgram> StartRsync() {
  SpawnedProgram::Options options;
  options.input = SpawnedProgram::kPipe;
  auto rsync = std::make_unique<SpawnedProgram>(kRsyncServer, options);
  if (!rsync->WaitForOutput(std::string(1, '\0'))) {
    throw std::runtime_error("rsync did not start in server mode: " + rsync->output());
  }
  return rsync;
}

// The descriptors of this process whose /proc fdinfo names pid as their process: pidfds of it.
std::vector<int> PidfdsOf(pid_t pid) {
  std::vector<int> found;
  const std::string line = "Pid:\t" + std::to_string(pid);
  for (const auto& entry : fs::directory_iterator("/proc/self/fdinfo")) {
    std::ifstream info(entry.path());
    for (std::string text; std::getline(info, text);) {
      if (text == line) found.push_back(std::stoi(entry.path().filename().string()));
    }
  }
  return found;
}

// Whether the child exits within a bound that only a child stuck for good reaches; reaps it.
bool ExitsInTime(pid_t child) {
  const int exits = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  pollfd ended{exits, POLLIN, 0};
  const bool exited = exits >= 0 && poll(&ended, 1, 20000) == 1;
  if (exits >= 0) close(exits);
  if (!exited) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  return exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class RememberedDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "only a process of root's counts as the rsync daemon";
    state_.Write(kConfig, "enabled=1\n");
  }

  void WritePidFile(pid_t pid) const { state_.Write(kPidFile, std::to_string(pid) + "\n"); }

  // Sets the pid file's last write to seconds from now.
  void SetPidFileWritten(int seconds) const {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    timespec times[2] = {{0, UTIME_OMIT}, {now.tv_sec + seconds, now.tv_nsec}};
    if (utimensat(AT_FDCWD, state_.PathOf(kPidFile).c_str(), times, 0) != 0) {
      throw std::runtime_error("cannot set the pid file's time");
    }
  }

  TemporaryAppliance state_;
};

TEST_F(RememberedDaemonTest, AVerifiedDaemonThatEndsIsGoneBeforeItIsReaped) {
  std::unique_ptr<SpawnedProgram> rsync = StartRsync();
  WritePidFile(rsync->pid());
  ASSERT_EQ(AskedAlive(), 1);
  ASSERT_EQ(ReadState(), 0);
  rsync->Kill(SIGKILL);
  siginfo_t ended{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(rsync->pid()), &ended, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(AskedAlive(), 0);
  EXPECT_EQ(ReadState(), 2);
}

// The newcomer is a copy of this test program, root's: only the program it runs tells it from the
// daemon, since the pid file is dated an hour ahead, which every process passes.
TEST_F(RememberedDaemonTest, APidTakenOverOnceTheVerifiedDaemonDiedIsJudgedAnew) {
  std::unique_ptr<SpawnedProgram> rsync = StartRsync();
  const pid_t pid = rsync->pid();
  WritePidFile(pid);
  SetPidFileWritten(3600);
  ASSERT_EQ(AskedAlive(), 1);
  ASSERT_EQ(ReadState(), 0);
  ASSERT_GE(rsync->Stop(SIGKILL), 0);

  int hold[2];
  ASSERT_EQ(pipe2(hold, O_CLOEXEC), 0);
  clone_args arguments{};
  arguments.exit_signal = SIGCHLD;
  pid_t wanted = pid;
  arguments.set_tid = reinterpret_cast<uintptr_t>(&wanted);
  arguments.set_tid_size = 1;
  const long newcomer = syscall(SYS_clone3, &arguments, sizeof(arguments));
  if (newcomer == 0) {
    close(hold[1]);
    char byte = 0;
    (void)!read(hold[0], &byte, 1);  // until the test lets go
    _exit(0);
  }
  const int failure = errno;
  close(hold[0]);
  if (newcomer < 0) {
    close(hold[1]);
    GTEST_SKIP() << "cannot give a new process pid " << pid << ": " << strerrorname_np(failure);
  }
  EXPECT_EQ(AskedAlive(), 0);
  EXPECT_EQ(ReadState(), 2);
  EXPECT_EQ(RunAsUnprivileged([] { return AskedAlive(); }), 0);
  close(hold[1]);
  ASSERT_EQ(waitpid(static_cast<pid_t>(newcomer), nullptr, 0), newcomer);
}

// As a host does that closes the descriptors it inherited and opens others, which take their
// numbers: a pipe with nothing to read looks like a process that has not ended.
TEST_F(RememberedDaemonTest, ADescriptorReplacedUnderItsNumberKeepsNoDeadDaemonAlive) {
  std::unique_ptr<SpawnedProgram> rsync = StartRsync();
  WritePidFile(rsync->pid());
  ASSERT_EQ(AskedAlive(), 1);
  ASSERT_EQ(ReadState(), 0);
  const std::vector<int> kept = PidfdsOf(rsync->pid());
  if (kept.empty()) GTEST_SKIP() << "no pidfd kept: the kernel's pidfds share one inode here";
  int replacement[2];
  ASSERT_EQ(pipe2(replacement, O_CLOEXEC), 0);
  for (int descriptor : kept) ASSERT_EQ(dup2(replacement[0], descriptor), descriptor);
  ASSERT_GE(rsync->Stop(SIGKILL), 0);
  EXPECT_EQ(AskedAlive(), 0);
  EXPECT_EQ(ReadState(), 2);
  // What the libraries left in place is the pipe's, for the test to close.
  for (int descriptor : kept) {
    struct stat info;
    EXPECT_EQ(fstat(descriptor, &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    close(descriptor);
  }
  close(replacement[0]);
  close(replacement[1]);
}

// Tests make a state directory anew at the same path: what a call reads is that tree's, never
// what another tree at that path said.
TEST_F(RememberedDaemonTest, AStateMadeAnewAtTheSamePathIsReadAnew) {
  std::unique_ptr<SpawnedProgram> rsync = StartRsync();
  pid_t exited = fork();
  ASSERT_GE(exited, 0);
  if (exited == 0) _exit(0);
  ASSERT_EQ(waitpid(exited, nullptr, 0), exited);

  struct Arrangement {
    const char* name;
    pid_t pid;
    int writtenSecondsFromNow;
    int alive;
    int32_t state;
  };
  const Arrangement arrangements[] = {
      {"the daemon", rsync->pid(), 0, 1, 0},
      {"a pid that has exited", exited, 0, 0, 2},
      {"the daemon, in a file written an hour before it started", rsync->pid(), -3600, 0, 2},
      {"the daemon again", rsync->pid(), 0, 1, 0},
  };
  for (const Arrangement& a : arrangements) {
    SCOPED_TRACE(a.name);
    fs::remove_all(state_.root());
    fs::create_directory(state_.root());
    state_.Write(kConfig, "enabled=1\n");
    WritePidFile(a.pid);
    if (a.writtenSecondsFromNow != 0) SetPidFileWritten(a.writtenSecondsFromNow);
    EXPECT_EQ(AskedAlive(), a.alive);
    EXPECT_EQ(ReadState(), a.state);
  }
}

// fork() copies the libraries' lock as it stands: a child forked while another thread holds it
// must still be able to ask.
TEST_F(RememberedDaemonTest, ChildrenForkedWhileAnotherThreadAsksAskToo) {
  std::unique_ptr<SpawnedProgram> rsync = StartRsync();
  WritePidFile(rsync->pid());
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread asker([&] {
    while (!done) {
      if (AskedAlive() != 1 || ReadState() != 0) ++wrong;
    }
  });
  int stuckOrWrong = 0;
  for (int child = 0; child < 200 && stuckOrWrong == 0; ++child) {
    const pid_t forked = fork();
    if (forked == 0) _exit(AskedAlive() == 1 && ReadState() == 0 ? 0 : 1);
    if (forked < 0 || !ExitsInTime(forked)) ++stuckOrWrong;
  }
  done = true;
  asker.join();
  EXPECT_EQ(stuckOrWrong, 0);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
