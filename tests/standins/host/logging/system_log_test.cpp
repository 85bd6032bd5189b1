// The system-log writer: its copy of each line, the datagram a syslog daemon gets, and how it
// finds the daemon again, against a datagram socket bound at a temporary path.
#include "standins/host/logging/system_log.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

namespace webapi {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;

// Not marked as printf-like: the pedantic check refuses %m, which glibc's syslog takes. A C
// variadic function, as the writer's callers are, so that it hands the writer a real va_list.
// NOLINTNEXTLINE(cert-dcl50-cpp)
void Log(SystemLog& log, int priority, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // Nothing may change errno before this call, because the writer has to see the caller's value
  // when it expands %m.
  log.Write(priority, format, arguments);
  va_end(arguments);
}

// Everything the descriptor holds now ("" when nothing), without waiting.
std::string TakeAvailable(int fd) {
  std::string text;
  char buffer[65536];
  ssize_t count;
  // Serves sockets and pipes alike: recv on a pipe fails with ENOTSOCK and read takes over.
  // MSG_DONTWAIT does not apply to read, so a pipe passed here must itself be non-blocking, as
  // copy_ is.
  while ((count = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT)) > 0 ||
         (count < 0 && errno == ENOTSOCK && (count = read(fd, buffer, sizeof(buffer))) > 0)) {
    text.append(buffer, count);
  }
  return text;
}

// Each test gets its own socket path and a pipe that receives the copies made under LOG_PERROR. No
// daemon listens until a test calls StartDaemon, so the cases without one need no extra setup.
class SystemLogTest : public testing::Test {
 protected:
  void SetUp() override {
    char directory[] = "/tmp/system_log_test.XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    directory_ = directory;
    socket_path_ = directory_ + "/log";
    ASSERT_EQ(pipe2(copy_, O_CLOEXEC | O_NONBLOCK), 0);
  }
  void TearDown() override {
    // Has to come before rmdir, which removes only an empty directory: StopDaemon unlinks the
    // socket file.
    StopDaemon();
    close(copy_[0]);
    close(copy_[1]);
    rmdir(directory_.c_str());
  }

  // A stand-in syslog daemon: a datagram socket bound at the log's path.
  void StartDaemon() {
    daemon_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(daemon_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path is 31 characters long, well within sun_path.
    std::strcpy(address.sun_path, socket_path_.c_str());
    ASSERT_EQ(bind(daemon_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  }
  void StopDaemon() {
    // Makes a second call harmless, since TearDown also runs after tests that never started a
    // daemon.
    if (daemon_ < 0) return;
    close(daemon_);
    // Closing a socket leaves its file behind, and bind would then fail on the same path when a
    // test starts the daemon again.
    unlink(socket_path_.c_str());
    daemon_ = -1;
  }
  // One datagram the daemon has received, or "" when none is there.
  std::string Received() const {
    char buffer[65536];
    ssize_t count = recv(daemon_, buffer, sizeof(buffer), MSG_DONTWAIT);
    return count < 0 ? "" : std::string(buffer, count);
  }
  std::string Copied() { return TakeAvailable(copy_[0]); }
  // The prefix expected under LOG_PID; without that option the lines begin with "webapi-host: ".
  std::string Tag() { return "webapi-host[" + std::to_string(getpid()) + "]: "; }

  std::string directory_;
  std::string socket_path_;
  int copy_[2] = {-1, -1};
  int daemon_ = -1;
};

TEST_F(SystemLogTest, CopiesEachLineWholeAndSendsItWithPriorityAndTime) {
  StartDaemon();
  // The last argument is the wait before another connect is tried. An hour means that no retry
  // falls due while a test runs.
  SystemLog log(socket_path_, copy_[1], hours(1));
  log.Open("webapi-host", LOG_PERROR | LOG_PID, LOG_USER);
  Log(log, LOG_WARNING, "get.cpp:%d WARNING: %s", 48, "setresgid(-1, 0, -1)");
  EXPECT_EQ(Copied(), Tag() + "get.cpp:48 WARNING: setresgid(-1, 0, -1)\n");
  std::string datagram = Received();
  // The priority is facility times 8 plus level: LOG_USER 1 and LOG_WARNING 4 give 12. regex_match
  // has to cover the whole datagram, so it also shows that no newline is sent, whereas the copy
  // ends with one.
  EXPECT_TRUE(std::regex_match(datagram, std::regex(R"(<12>[A-Z][a-z]{2} [ 1-3][0-9] )"
                                                    R"([0-2][0-9]:[0-5][0-9]:[0-6][0-9] )"
                                                    R"(webapi-host\[[0-9]+\]: get.cpp:48 )"
                                                    R"(WARNING: setresgid\(-1, 0, -1\))")))
      << datagram;
}

TEST_F(SystemLogTest, TakesTheLinesFacilityOrElseTheOneOpenGave) {
  StartDaemon();
  SystemLog log(socket_path_, copy_[1], hours(1));
  log.Open("webapi-host", 0, LOG_DAEMON);
  Log(log, LOG_AUTH | LOG_INFO, "auth");
  // LOG_AUTH is facility 4 and LOG_INFO level 6, so 4 * 8 + 6 = 38: the line's own facility wins
  // over LOG_DAEMON.
  EXPECT_EQ(Received().substr(0, 4), "<38>");
  Log(log, LOG_ERR, "error");
  // LOG_ERR carries no facility, so LOG_DAEMON from Open applies: 3 * 8 + 3 = 27.
  EXPECT_EQ(Received().substr(0, 4), "<27>");
  log.Open(nullptr, 0, 0);  // no facility: the earlier one stays
  Log(log, LOG_ERR, "error");
  EXPECT_EQ(Received().substr(0, 4), "<27>");
  EXPECT_EQ(Copied(), "") << "without LOG_PERROR nothing is copied";
}

TEST_F(SystemLogTest, ExpandsPercentMToTheCallersErrno) {
  SystemLog log(socket_path_, copy_[1], hours(1));
  log.Open("webapi-host", LOG_PERROR, LOG_USER);
  // Set after Open, which may change errno itself.
  errno = ENOENT;
  Log(log, LOG_ERR, "open: %m");
  EXPECT_EQ(Copied(), "webapi-host: open: " + std::string(std::strerror(ENOENT)) + "\n");
}

TEST_F(SystemLogTest, LeavesErrnoAsTheCallerSetItWhenNothingListens) {
  SystemLog log(socket_path_, copy_[1], hours(1));
  log.Open("webapi-host", 0, LOG_USER);
  // EPERM is not what connecting to a missing path gives (ENOENT), so a value overwritten by the
  // failed attempt would show.
  errno = EPERM;
  Log(log, LOG_ERR, "setresuid failed");
  EXPECT_EQ(errno, EPERM);
}

TEST_F(SystemLogTest, TruncatesALongLineAndStillEndsItsCopy) {
  StartDaemon();
  SystemLog log(socket_path_, copy_[1], hours(1));
  log.Open("webapi-host", LOG_PERROR | LOG_PID, LOG_USER);
  std::string long_text(100000, 'a');
  Log(log, LOG_INFO, "%s", long_text.c_str());
  std::string copy = Copied();
  // Allows 8192 bytes of text and the newline. The lower limit below shows that the line was cut
  // near that size and not dropped or cut far shorter.
  EXPECT_LE(copy.size(), 8193u);
  EXPECT_GT(copy.size(), 4096u);
  EXPECT_EQ(copy.substr(0, Tag().size()), Tag());
  EXPECT_EQ(copy.back(), '\n');
  // The first character after the tag that is not an 'a' must be the last one, the newline.
  EXPECT_EQ(copy.find_first_not_of('a', Tag().size()), copy.size() - 1);
  // The 32 bytes leave room for what the copy lacks: "<14>" and a timestamp with its space take
  // 20.
  EXPECT_LT(Received().size(), 8192u + 32u);
}

TEST_F(SystemLogTest, MaskDropsThePrioritiesItLeavesOut) {
  SystemLog log(socket_path_, copy_[1], hours(1));
  log.Open("webapi-host", LOG_PERROR, LOG_USER);
  // SetMask returns the mask it replaces, at first 0xff with all eight levels on.
  // LOG_UPTO(LOG_WARNING) is 0x1f, levels 0 to 4, so LOG_INFO at 6 is dropped and LOG_ERR at 3
  // passes.
  EXPECT_EQ(log.SetMask(LOG_UPTO(LOG_WARNING)), 0xff);
  Log(log, LOG_INFO, "dropped");
  Log(log, LOG_ERR, "kept");
  EXPECT_EQ(Copied(), "webapi-host: kept\n");
  EXPECT_EQ(log.SetMask(0), LOG_UPTO(LOG_WARNING)) << "0 leaves the mask as it is";
}

TEST_F(SystemLogTest, WithoutADaemonTriesAgainOnlyAfterTheInterval) {
  // Both writers share the socket path and the copy pipe and differ in the interval alone. Their
  // first lines find no socket, which starts the interval for each.
  SystemLog patient(socket_path_, copy_[1], hours(1));
  SystemLog eager(socket_path_, copy_[1], milliseconds(0));
  patient.Open("patient", LOG_PERROR, LOG_USER);
  eager.Open("eager", LOG_PERROR, LOG_USER);
  Log(patient, LOG_ERR, "nobody listens");
  Log(eager, LOG_ERR, "nobody listens");
  EXPECT_EQ(Copied(), "patient: nobody listens\neager: nobody listens\n");
  StartDaemon();
  Log(patient, LOG_ERR, "within the interval");
  // Has to be read before the eager writer sends, since both reach the same daemon.
  EXPECT_EQ(Received(), "") << "a connect was tried again within the interval";
  Log(eager, LOG_ERR, "after the interval");
  EXPECT_NE(Received().find("eager: after the interval"), std::string::npos);
}

TEST_F(SystemLogTest, FindsARestartedDaemonAtOnce) {
  StartDaemon();
  SystemLog log(socket_path_, copy_[1], hours(1));
  log.Open("webapi-host", LOG_NDELAY, LOG_USER);
  Log(log, LOG_ERR, "first");
  EXPECT_NE(Received().find("webapi-host: first"), std::string::npos);
  // The writer's connection is to the old socket, so its next send fails. The hour's interval must
  // not hold back this reconnect, and the line that met the failure must still arrive.
  StopDaemon();
  StartDaemon();
  Log(log, LOG_ERR, "second");
  EXPECT_NE(Received().find("webapi-host: second"), std::string::npos);
}

}  // namespace
}  // namespace webapi
