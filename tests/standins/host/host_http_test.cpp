// The running host over HTTP with a test module: its process model, privilege model, bounds for
// bad clients, access token, log and shutdown.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>

#include "standins/system/unique_fd.h"
#include "tests/standins/host/support/host_process.h"
#include "tests/standins/host/support/http_client.h"
#include "tests/standins/host/support/raw_http.h"
#include "tests/support/child_process.h"
#include "tests/support/program_command.h"
#include "tests/support/program_threads.h"

namespace {

// Tests built on the fixture start one host process each, send it requests over loopback and judge
// it from outside: by its answers, its log, /proc and its exit status. The fixture turns extra
// command line options into a running host, and the derived fixtures differ only in the options
// they pass and the files they prepare for them. Where a test needs a request in flight, it waits
// for the handler's log line, signals the supervisor, and only then opens the Gate, or leaves it
// shut. The start tests use no fixture, as there the host has to give up by itself; they run the
// program to its end and check exit code 2 and its output.
constexpr char kEntry[] = "/webapi/entry.cgi";
// Stands for a whole header line with its line end: the raw requests below append the next header,
// or the blank line that ends the headers, straight after it.
const std::string kHost = kOwnHost;

// Parse errors raise no test failure here; the caller's comparison with the fields it expects has
// to show them.
Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  std::string errors;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  reader->parse(text.data(), text.data() + text.size(), &value, &errors);
  return value;
}

// A FIFO that the test module's "gated" handler waits on until the test opens it.
class Gate {
 public:
  Gate() {
    // mkdtemp writes the chosen name over the X characters in place, so this has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/webapi-host-gate-XXXXXX";
    directory_ = mkdtemp(pattern);
    // The handler may run as another account; it only needs to open the FIFO for reading.
    EXPECT_EQ(chmod(directory_.c_str(), 0755), 0);
    path_ = directory_ + "/gate";
    EXPECT_EQ(mkfifo(path_.c_str(), 0644), 0);
  }
  // The FIFO goes first, since rmdir removes only an empty directory.
  ~Gate() {
    unlink(path_.c_str());
    rmdir(directory_.c_str());
  }
  // A copy would share the path, and the first of the two to be destroyed would remove the FIFO
  // under the other.
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // The path goes into the query without percent-encoding. That works because it holds only
  // letters, digits, slashes and hyphens, so a new directory pattern has to keep to such
  // characters.
  std::string query() const { return "?api=Test.Host&version=1&method=gated&gate=" + path_; }

  // Opening the FIFO for writing waits until the handler has it open; the byte lets it answer.
  bool Open() const {
    // The wait depends on leaving out O_NONBLOCK: with it, opening a FIFO for writing fails with
    // ENXIO while no reader has it open.
    int writer = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (writer < 0) return false;
    const bool written = write(writer, "x", 1) == 1;
    close(writer);
    return written;
  }

 private:
  std::string directory_;
  std::string path_;
};

// GoogleTest builds a new fixture object for each test, so each test gets a host of its own, and a
// crash, a stop or a killed supervisor in one test does not reach the next.
class HostHttpTest : public ::testing::Test {
 protected:
  // Derived fixtures hand in their options here. The host is made in the body and not in the
  // initializer list, because its argument list has to be complete first.
  explicit HostHttpTest(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = {"--module", TEST_MODULE_PATH};
    // Two workers are the default only where the caller names no count: a token file option gains
    // "--workers 2", while {"--workers", "1"} stays as it is. The search compares whole words, so
    // a count has to be passed as two separate arguments to be seen.
    if (std::find(extra.begin(), extra.end(), "--workers") == extra.end()) {
      extra.insert(extra.end(), {"--workers", "2"});
    }
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    host_ = std::make_unique<HostProcess>(arguments);
  }

  // GETs the test API's method with a query suffix; the parsed JSON answer.
  Json::Value Get(const std::string& method, const std::string& query = "") {
    // The suffix is appended as it stands, so it has to begin with an ampersand and be
    // percent-encoded already, as in "&value=%5B%22status%22%5D".
    auto result = HttpGet(
        host_->port(), std::string(kEntry) + "?api=Test.Host&version=1&method=" + method + query);
    if (!result) return Json::Value("no answer");
    EXPECT_EQ((*result)["Content-Type"], "application/json");
    return ParseJson(result->body());
  }

  std::unique_ptr<HostProcess> host_;
};

TEST_F(HostHttpTest, HandlersRunInWorkersWithOneThreadEach) {
  Json::Value answer = Get("process");
  ASSERT_EQ(answer["success"], true) << answer.toStyledString();
  // The handler counts every thread of its process, an emulator's own among them.
  EXPECT_EQ(answer["data"]["threads"], 1 + EmulatorThreadCount());
  // The answer above came from just one of the two workers, so all of them, and the supervisor
  // too, are counted from outside as well.
  std::vector<pid_t> workers = host_->Workers();
  EXPECT_EQ(workers.size(), 2u);
  for (pid_t worker : workers) {
    SCOPED_TRACE(worker);
    EXPECT_EQ(ThreadCount(worker), 1);
  }
  EXPECT_EQ(ThreadCount(host_->pid()), 1);
}

TEST_F(HostHttpTest, StartedAsRootHandlersRunWithTheAccountsEffectiveIdsOnly) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  Json::Value answer = Get("process");
  ASSERT_EQ(answer["success"], true) << answer.toStyledString();
  // With real and saved ids 0 and only the effective one lowered, the process can still switch
  // back to root, since seteuid accepts the real or the saved id. A change that drops all three
  // would fail here.
  EXPECT_EQ(answer["data"]["ruid"], 0);
  EXPECT_EQ(answer["data"]["euid"], 65534);  // nobody
  EXPECT_EQ(answer["data"]["suid"], 0);
  EXPECT_EQ(answer["data"]["egid"], 65534);
}

TEST_F(HostHttpTest, CrashingHandlerTakesDownItsWorkerNotTheService) {
  auto crashed =
      HttpGet(host_->port(), std::string(kEntry) + "?api=Test.Host&version=1&method=crash");
  // The worker dies before it has written anything, so the client sees the connection end without
  // a response.
  EXPECT_FALSE(crashed) << "a crashed worker sends no answer";
  // Either the kernel's signal ends the worker, or a sanitizer takes the signal first, reports the
  // SEGV and exits with its own nonzero code.
  ASSERT_TRUE(host_->WaitForLogMatch(
      "worker [0-9]+ killed by signal 11|Sanitizer: SEGV[^]*worker [0-9]+ exited with code [1-9]"));
  // Three start lines are the two workers of the start and one replacement. The [^]* in the
  // pattern matches line breaks too, so other log lines may stand between them. Waiting for this
  // keeps the calls below from running before the replacement exists.
  ASSERT_TRUE(host_->WaitForLogMatch("(worker [0-9]+ started\\n[^]*){3}"));
  // Four calls are more than there are workers, and each has to be answered whichever worker takes
  // it.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Get("echo", "&value=1")["data"]["value"], 1);
  }
  EXPECT_EQ(host_->Workers().size(), 2u);
}

TEST_F(HostHttpTest, ParameterValuesAreJsonOrElseStrings) {
  // Each value is tried as JSON first: "true" becomes a boolean, "tru" is no JSON and stays a
  // string, and %5B%22status%22%5D decodes to ["status"], an array. The posted form value decodes
  // to {"a":2} and follows the same rule.
  EXPECT_EQ(Get("echo", "&value=true")["data"]["value"], true);
  EXPECT_EQ(Get("echo", "&value=tru")["data"]["value"], "tru");
  EXPECT_EQ(Get("echo", "&value=%5B%22status%22%5D")["data"]["value"][0], "status");
  auto posted = HttpPost(host_->port(), kEntry,
                         "api=Test.Host&version=1&method=echo&value=%7B%22a%22%3A2%7D");
  ASSERT_TRUE(posted);
  EXPECT_EQ(ParseJson(posted->body())["data"]["value"]["a"], 2);
}

TEST_F(HostHttpTest, RoutingFailuresGetTheHostsCodes) {
  struct Case {
    const char* query;
    int code;
  };
  // An unknown API gives 102, an unknown method 103 and a version the API does not have 104. A
  // missing api, version or method gives 120, and so does a version that is no number: "one"
  // counts as a bad parameter, not as an unknown version.
  for (const Case& c :
       {Case{"api=Test.None&version=1&method=echo", 102},
        Case{"api=Test.Host&version=1&method=none", 103},
        Case{"api=Test.Host&version=9&method=echo", 104}, Case{"version=1&method=echo", 120},
        Case{"api=Test.Host&method=echo", 120}, Case{"api=Test.Host&version=1", 120},
        Case{"api=Test.Host&version=one&method=echo", 120}}) {
    SCOPED_TRACE(c.query);
    auto result = HttpGet(host_->port(), std::string(kEntry) + "?" + c.query);
    ASSERT_TRUE(result);
    // A routing failure is still HTTP 200; only the JSON body tells it from a success.
    EXPECT_EQ(result->result_int(), 200);
    Json::Value answer = ParseJson(result->body());
    EXPECT_EQ(answer["success"], false);
    EXPECT_EQ(answer["error"]["code"], c.code);
  }
}

TEST_F(HostHttpTest, BadRequestsGetA4xxAndNeverReachAHandler) {
  // As a plain GET this call succeeds even without a value, so in the cases built on it the
  // refusal comes from the one thing each case changes.
  const std::string kEcho = "/webapi/entry.cgi?api=Test.Host&version=1&method=echo";
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  };
  // The requests are written out byte by byte because an HTTP client library would not send some
  // of them, such as the garbage line.
  std::vector<Case> cases = {
      {"garbage request line", "NONSENSE\r\n\r\n", 400},
      {"other path", "GET /other HTTP/1.1\r\n" + kHost + "\r\n", 404},
      {"other method", "PUT " + kEcho + " HTTP/1.1\r\n" + kHost + "Content-Length: 0\r\n\r\n", 405},
      {"duplicate parameter", "GET " + kEcho + "&value=1&value=2 HTTP/1.1\r\n" + kHost + "\r\n",
       400},
      {"post of json",
       "POST " + kEcho + " HTTP/1.1\r\n" + kHost +
           "Content-Type: application/json\r\n"
           "Content-Length: 2\r\n\r\n{}",
       415},
      {"head on the entry", "HEAD " + kEcho + " HTTP/1.1\r\n" + kHost + "\r\n", 405},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StatusOf(ExchangeRaw(host_->port(), c.bytes)), c.status);
  }
  // A call that reached the handler would have left this text in the access log, as the next test
  // shows for one that does.
  EXPECT_EQ(host_->Log().find("Test.Host/1/echo success"), std::string::npos);
}

TEST_F(HostHttpTest, AccessLogNamesTheCallButNoParameterValue) {
  EXPECT_EQ(Get("echo", "&value=SecretValue42")["success"], true);
  // Waiting for the line first makes the search below meaningful: the log then holds the entry in
  // which the value could have appeared.
  EXPECT_TRUE(host_->WaitForLog("access GET /webapi/entry.cgi 200 Test.Host/1/echo success "));
  EXPECT_EQ(host_->Log().find("SecretValue42"), std::string::npos);
}

TEST_F(HostHttpTest, StopFinishesTheRequestInFlightAndLeavesNothingRunning) {
  // The pids are taken while the workers run, as they are needed after the stop to check that the
  // processes are gone.
  std::vector<pid_t> workers = host_->Workers();
  Gate gate;
  int port = host_->port();
  // The GET blocks until the gate opens, so it runs in a thread of its own. Port and target are
  // captured by value, so that thread shares nothing with the test.
  auto answer = std::async(std::launch::async, [port, target = kEntry + gate.query()] {
    auto result = HttpGet(port, target);
    return result ? result->body() : std::string("no answer");
  });
  // Signalling earlier could stop the host before the request had reached a handler, and there
  // would be no request in flight to finish.
  ASSERT_TRUE(host_->WaitForLog("gated handler waits"));
  // A kept-alive connection waiting for its next request must not hold the stop up.
  TestConnection idle(host_->port());
  // One worker is held at the gate, so the other one answers this and is left with an open
  // connection.
  ASSERT_TRUE(idle.Send("GET", std::string(kEntry) + "?api=Test.Host&version=1&method=echo"));
  kill(host_->pid(), SIGTERM);
  // The gate opens only after the stop has begun; otherwise the request could finish before it,
  // and the test would prove nothing about a stop with work left.
  ASSERT_TRUE(host_->WaitForLog("stopping:"));
  ASSERT_TRUE(gate.Open());
  EXPECT_EQ(ParseJson(answer.get())["data"], "done");
  int status = host_->Stop();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (pid_t worker : workers) {
    SCOPED_TRACE(worker);
    // A process keeps its /proc entry until it has been reaped, so a missing entry means the
    // worker has exited and left no zombie either.
    EXPECT_NE(access(("/proc/" + std::to_string(worker)).c_str(), F_OK), 0);
  }
}

TEST_F(HostHttpTest, WorkersStopWhenTheSupervisorIsGone) {
  std::vector<int> exits;
  // The workers are the supervisor's children and not the test's, so waitpid cannot watch them. A
  // pid descriptor can, and it stays tied to that one process even if its number is used again.
  for (pid_t worker : host_->Workers()) {
    int fd = static_cast<int>(syscall(SYS_pidfd_open, worker, 0));
    ASSERT_GE(fd, 0);
    exits.push_back(fd);
  }
  ASSERT_EQ(exits.size(), 2u);
  // SIGKILL cannot be caught, so the supervisor has no chance to stop its workers; they have to
  // notice by themselves that it is gone.
  kill(host_->pid(), SIGKILL);
  for (int fd : exits) {
    // The pid descriptor turns readable when that worker has exited.
    pollfd entry{fd, POLLIN, 0};
    // The result is the number of ready descriptors: 1 once the worker has exited, 0 if it still
    // runs after 30 seconds.
    EXPECT_EQ(poll(&entry, 1, 30000), 1);
    close(fd);
  }
}

// With a single worker it is certain which process takes a request, so a changed pid in a later
// answer means that the worker was replaced.
class OneWorkerTest : public HostHttpTest {
 protected:
  OneWorkerTest() : HostHttpTest({"--workers", "1"}) {}
};

// The order matters: the request is answered first, then the worker finds the changed ids, retires
// and exits with code 70, and the supervisor starts another. The next caller therefore never meets
// a process that still has root's effective ids.
TEST_F(OneWorkerTest, AWorkerThatAHandlerLeftWithRootsIdsAnswersThenMakesWayForAFreshOne) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, whose ids the handler takes back";
  const int first = Get("process")["data"]["pid"].asInt();
  auto answer =
      HttpGet(host_->port(), std::string(kEntry) + "?api=Test.Host&version=1&method=leaves_root");
  ASSERT_TRUE(answer) << "the request that left root's ids is answered";
  EXPECT_EQ(ParseJson(answer->body())["data"], true);
  // The worker is about to exit, so the client is told not to send another request on this
  // connection.
  EXPECT_EQ((*answer)["Connection"], "close");
  ASSERT_TRUE(host_->WaitForLog(
      "]: worker retires: a handler left euid 0, egid 0, where the worker serves with euid 65534, "
      "egid 65534\n"));
  ASSERT_TRUE(host_->WaitForLog("]: worker " + std::to_string(first) + " exited with code 70\n"));
  // The first ready line is the original worker's and the second its replacement's. Asking for the
  // pid before that could race with the change.
  ASSERT_TRUE(host_->WaitForLogMatch("(worker ready[^]*){2}"));
  Json::Value next = Get("process");
  ASSERT_EQ(next["success"], true) << next.toStyledString();
  EXPECT_NE(next["data"]["pid"], first);
  EXPECT_EQ(next["data"]["euid"], 65534);
  EXPECT_EQ(next["data"]["egid"], 65534);
  EXPECT_EQ(host_->Workers().size(), 1u);
}

// A handler that never returns holds its worker past the stop deadline (10 s): the supervisor says
// where the worker waits, kills it, and the service's exit reports the failure.
TEST_F(OneWorkerTest, AWorkerStuckPastTheStopDeadlineIsKilledAndNamedWhereItWaits) {
  const int worker = Get("process")["data"]["pid"].asInt();
  // This gate is never opened, so nothing but the kill can end the handler's wait.
  Gate gate;
  auto answer =
      std::async(std::launch::async, [port = host_->port(), target = kEntry + gate.query()] {
        return HttpGet(port, target).has_value();
      });
  ASSERT_TRUE(host_->WaitForLog("gated handler waits"));
  kill(host_->pid(), SIGTERM);
  // The host writes this last, after the deadline has passed and the worker is dead, so the log
  // read below already holds both lines about the worker.
  ASSERT_TRUE(host_->WaitForLog("]: stopped\n")) << host_->Log();
  EXPECT_FALSE(answer.get()) << "the connection ends with its worker";
  const std::string log = host_->Log();
  // S is the kernel's letter for an interruptible sleep, the state of a process that waits on a
  // FIFO.
  EXPECT_NE(log.find("]: worker " + std::to_string(worker) + " did not stop in time (state S"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("]: worker " + std::to_string(worker) + " killed by signal 9\n"),
            std::string::npos)
      << log;
  int status = host_->Stop();
  ASSERT_TRUE(WIFEXITED(status)) << log;
  // A clean stop exits with 0, as the test with the opened gate shows; a worker that had to be
  // killed turns that into 1.
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

class TokenTest : public HostHttpTest {
 protected:
  // The file has to exist before the host starts. TokenFile is static, so it can be called here,
  // before any part of the object has been built.
  TokenTest() : HostHttpTest({"--token-file", TokenFile()}) {}
  ~TokenTest() override { (void)std::remove(TokenFile().c_str()); }

 public:
  // Each call writes the file again and returns the same path; the pid in the name keeps test
  // processes that run side by side apart. The line break is no part of the token, since the tests
  // send it without one. The temporary stream closes at the end of its statement, so the content
  // is on file before the path is returned.
  static std::string TokenFile() {
    std::string path = "/tmp/webapi-host-test-token-" + std::to_string(getpid());
    std::ofstream(path) << "correct-horse\n";
    chmod(path.c_str(), 0600);  // started as root, the host refuses a token its account may read
    return path;
  }
};

TEST_F(TokenTest, RequestsNeedTheToken) {
  const std::string kPath = std::string(kEntry) + "?api=Test.Host&version=1&method=echo";
  // The wrong tokens include one that is the right token less its last letter, which a comparison
  // of the shorter length alone would accept, and the right token under the wrong scheme.
  for (const char* header : {"", "Bearer wrong", "Bearer correct-hors", "Basic correct-horse"}) {
    SCOPED_TRACE(header);
    std::map<std::string, std::string> headers;
    if (*header != '\0') headers.emplace("Authorization", header);
    auto refused = HttpGet(host_->port(), kPath, headers);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->result_int(), 401);
    EXPECT_EQ(ParseJson(refused->body())["error"]["code"], 105);
  }
  auto accepted = HttpGet(host_->port(), kPath, {{"Authorization", "Bearer correct-horse"}});
  ASSERT_TRUE(accepted);
  EXPECT_EQ(ParseJson(accepted->body())["success"], true);
  // This covers the refused calls as well, one of which carried the whole token under the Basic
  // scheme.
  EXPECT_EQ(host_->Log().find("correct-horse"), std::string::npos);
}

TEST_F(TokenTest, ACallFromAnotherOriginIsRefusedWithTheRightTokenToo) {
  // The token, the content type and the call are all right, so the foreign Origin alone causes the
  // refusal. It has its own status and code, 403 with 106, apart from the 401 with 105 for a bad
  // token.
  auto refused = TestConnection(host_->port())
                     .Send("POST", kEntry,
                           {{"Authorization", "Bearer correct-horse"},
                            {"Origin", "http://attacker.example"},
                            {"Content-Type", "application/x-www-form-urlencoded"}},
                           "api=Test.Host&version=1&method=echo");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->result_int(), 403);
  EXPECT_EQ(ParseJson(refused->body())["error"]["code"], 106);
}

TEST_F(TokenTest, TheTokenIsCheckedBeforeAnyOtherAnswer) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Without a token option the first two would get 404 and 405. Here each gets 401, so a caller
  // without the token learns nothing about paths, methods or limits. The last case announces
  // 99999999 bytes but sends none, so the host has to answer from the headers alone.
  for (const Case& c : {
           Case{"other path", "GET /other HTTP/1.1\r\n" + kHost + "\r\n"},
           Case{"other method", "PUT /webapi/entry.cgi HTTP/1.1\r\n" + kHost + "\r\n"},
           Case{"post without length", "POST /webapi/entry.cgi HTTP/1.1\r\n" + kHost + "\r\n"},
           Case{"body too large",
                "POST /webapi/entry.cgi HTTP/1.1\r\n" + kHost + "Content-Length: 99999999\r\n\r\n"},
       }) {
    SCOPED_TRACE(c.name);
    std::string answer = ExchangeRaw(host_->port(), c.bytes);
    EXPECT_EQ(StatusOf(answer), 401) << answer;
  }
}

// Markup, line breaks and leading spaces are in here on purpose of the comparison: the notice has
// to arrive byte for byte as plain text, neither escaped nor trimmed.
constexpr char kNotice[] = "Fingerprint: SHA256:x\n  rsync <b>folder</b>/\n";

// A page directory for the static page tests, written before the host starts, and beside its
// files the operator's notice (whose name is none the page directory serves).
std::string MakePageDirectory() {
  char pattern[] = "/tmp/webapi-host-page-XXXXXX";
  std::string directory = mkdtemp(pattern);
  std::ofstream(directory + "/index.html") << "<!doctype html><title>t</title>";
  std::ofstream(directory + "/page.js") << "void 0;";
  // This file lies in the page directory but is not one of the files served; a later test expects
  // 404 for it even with the token.
  std::ofstream(directory + "/notes.txt") << "not served";
  std::ofstream(directory + "/notice") << kNotice;
  return directory;
}

// The token file is written and removed around each test, while the page directory is shared by
// the whole suite. Tests must therefore leave the directory's files unchanged.
class StaticPageTest : public HostHttpTest {
 protected:
  StaticPageTest()
      : HostHttpTest({"--token-file", TokenTest::TokenFile(), "--page-dir", Page(), "--page-notice",
                      Page() + "/notice"}) {}
  ~StaticPageTest() override { (void)std::remove(TokenTest::TokenFile().c_str()); }
  // The directory is made once for the suite, so it goes once the suite's last test is over.
  static void TearDownTestSuite() {
    // With an error code remove_all reports a failure instead of throwing, so it becomes an
    // ordinary test failure.
    std::error_code error;
    std::filesystem::remove_all(Page(), error);
    EXPECT_FALSE(error) << error.message();
  }
  // The local static makes the directory on the first call, which comes from the first fixture's
  // constructor before its host starts. Later calls return the same path.
  static const std::string& Page() {
    static const std::string directory = MakePageDirectory();
    return directory;
  }
};

TEST_F(StaticPageTest, ServesThePageWithoutTheTokenAndWithItsHeaders) {
  struct Case {
    const char* path;
    const char* type;
    const char* body;
  };
  // The requests carry no Authorization header although the host has a token. A query such as ?v=2
  // does not change which file is served, and /notice.txt comes from the file given with
  // --page-notice, whatever that file is called.
  for (const Case& c :
       {Case{"/", "text/html; charset=utf-8", "<!doctype html><title>t</title>"},
        Case{"/index.html", "text/html; charset=utf-8", "<!doctype html><title>t</title>"},
        Case{"/page.js?v=2", "text/javascript; charset=utf-8", "void 0;"},
        Case{"/notice.txt", "text/plain; charset=utf-8", kNotice}}) {
    SCOPED_TRACE(c.path);
    auto answer = HttpGet(host_->port(), c.path);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result_int(), 200);
    EXPECT_EQ((*answer)["Content-Type"], c.type);
    EXPECT_EQ(answer->body(), c.body);
    EXPECT_EQ((*answer)["Content-Security-Policy"],
              "default-src 'self'; base-uri 'none'; frame-ancestors 'none'; form-action 'self'");
    EXPECT_EQ((*answer)["X-Content-Type-Options"], "nosniff");
    EXPECT_EQ((*answer)["Referrer-Policy"], "no-referrer");
    EXPECT_EQ((*answer)["Cache-Control"], "no-cache");
  }
  auto head = TestConnection(host_->port()).Send("HEAD", "/page.js");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->result_int(), 200);
  // HEAD reports the length that GET would send, the 7 bytes of "void 0;", but sends no body.
  EXPECT_EQ((*head)["Content-Length"], "7");
  EXPECT_EQ(head->body(), "");
}

TEST_F(StaticPageTest, AFileTheBrowserHoldsIsAnswered304WithItsTag) {
  // One connection throughout: an answer that framed its body wrongly would spoil the next one.
  TestConnection connection(host_->port());
  auto first = connection.Send("GET", "/page.js");
  ASSERT_TRUE(first);
  const std::string tag((*first)["ETag"]);
  ASSERT_FALSE(tag.empty());
  // Another file has another tag, so a tag held for one page cannot bring a 304 for the other.
  EXPECT_NE(tag, std::string((*HttpGet(host_->port(), "/index.html"))["ETag"]));
  struct Case {
    const char* method;
    std::string if_none_match;
    int status;
  };
  // If-None-Match compares weakly, so a W/ prefix still matches; a list matches if one entry does,
  // and * matches whatever the file is. A tag followed by junk is not a valid field and counts as
  // no match, which costs a full answer but never leaves the browser with an old file.
  for (const Case& c :
       {Case{"GET", tag, 304}, Case{"GET", "W/" + tag, 304}, Case{"GET", "\"other\", " + tag, 304},
        Case{"GET", "*", 304}, Case{"HEAD", tag, 304}, Case{"GET", "\"other\"", 200},
        Case{"GET", tag + " junk", 200}, Case{"HEAD", "\"other\"", 200}}) {
    SCOPED_TRACE(std::string(c.method) + " If-None-Match: " + c.if_none_match);
    auto answer = connection.Send(c.method, "/page.js", {{"If-None-Match", c.if_none_match}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result_int(), c.status);
    EXPECT_EQ((*answer)["ETag"], tag);
    EXPECT_EQ((*answer)["Cache-Control"], "no-cache");
    // The length is 7 even in a 304, which carries no body; a client that waited for 7 bytes there
    // would take them from the next answer.
    EXPECT_EQ((*answer)["Content-Length"], "7");
    EXPECT_EQ(answer->body(), c.status == 200 && std::string(c.method) == "GET" ? "void 0;" : "");
  }
  // The tag may come in a second field of the same name.
  EXPECT_EQ(StatusOf(ExchangeRaw(host_->port(), "GET /page.js HTTP/1.1\r\n" + kHost +
                                                    "If-None-Match: \"other\"\r\nIf-None-Match: " +
                                                    tag + "\r\nConnection: close\r\n\r\n")),
            304);
  // The last case in the table was a HEAD, so this GET shows that no stray bytes were left on the
  // connection.
  auto after = connection.Send("GET", "/page.js");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->result_int(), 200);
  EXPECT_EQ(after->body(), "void 0;");
}

TEST_F(StaticPageTest, EverythingElseNeedsTheTokenFirst) {
  const std::map<std::string, std::string> kToken = {{"Authorization", "Bearer correct-horse"}};
  struct Case {
    const char* method;
    const char* path;
    int without_token;
    int with_token;
  };
  // The same path can be open for GET and closed for POST: /index.html needs no token to be read,
  // but a POST to it gets 401 and, with the token, 405. The existing notes.txt and the absent
  // missing.html answer alike, so the status does not tell which of them exists.
  for (const Case& c : {Case{"POST", "/index.html", 401, 405}, Case{"GET", "/notes.txt", 401, 404},
                        Case{"GET", "/missing.html", 401, 404}}) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    auto refused = TestConnection(host_->port()).Send(c.method, c.path);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->result_int(), c.without_token);
    auto answered = TestConnection(host_->port()).Send(c.method, c.path, kToken);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->result_int(), c.with_token);
  }
}

TEST_F(HostHttpTest, WithoutANoticeItsPathIsNotFound) {
  // This fixture sets no token, so the answer is a plain 404 and not the 401 that a host with a
  // token gives for an unknown path.
  auto answer = HttpGet(host_->port(), "/notice.txt");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->result_int(), 404);
}

// Ctrl-C on a terminal signals the whole process group: every worker gets SIGINT as well as the
// supervisor's stop (the end of its lifeline and SIGTERM), in any order. The stop must still be
// clean. Whether the second signal lands as a worker's loop has just ended is a race, so the stop
// is tried several times.
TEST(HostStopTest, CtrlCToTheWholeProcessGroupStopsItCleanly) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    // setsid makes the host lead a process group of its own, as a shell makes of a job.
    HostProcess host({"--module", TEST_MODULE_PATH, "--workers", "8"}, {"setsid"});
    // A negative pid addresses the process group with that number, so the supervisor and its eight
    // workers all get the signal at once.
    ASSERT_EQ(kill(-host.pid(), SIGINT), 0);
    // The log line is awaited before Stop() collects the status, so that the stop is the work of
    // the one SIGINT.
    ASSERT_TRUE(host.WaitForLog("]: stopped")) << host.Log();
    int status = host.Stop();
    ASSERT_TRUE(WIFEXITED(status)) << host.Log();
    ASSERT_EQ(WEXITSTATUS(status), 0) << host.Log();
    // A worker that the second signal ended by its default action would be logged with these
    // words.
    ASSERT_EQ(host.Log().find("killed by"), std::string::npos) << host.Log();
  }
}

TEST(HostStartTest, APageDirectoryThatCannotBeReadStopsTheHost) {
  CapturedRun run =
      RunCapturingOutput(ProgramCommand({WEBAPI_HOST_PATH, "serve", "--module", TEST_MODULE_PATH,
                                         "--port", "0", "--page-dir", "/nonexistent/page"}));
  EXPECT_EQ(run.exit_code, 2);
  // The output has to name the path, so that the operator can tell which option was wrong.
  EXPECT_NE(run.output.find("/nonexistent/page"), std::string::npos) << run.output;
}

TEST(HostStartTest, ANoticeThatCannotBeServedStopsTheHostNamingIt) {
  char pattern[] = "/tmp/webapi-host-notice-XXXXXX";
  const std::string directory = mkdtemp(pattern);
  // 16 * 1024 + 1 is 16385 bytes, one more than the limit of 16384 that the message names.
  std::ofstream(directory + "/large") << std::string(16 * 1024 + 1, 'a');
  struct Case {
    std::string path;
    std::string line;
  };
  // For the missing file the expected text ends at the colon, since the system's reason follows
  // it. The directory can be opened for reading, so it needs a check and a message of its own.
  for (const Case& c :
       {Case{directory + "/missing", "cannot read the page notice " + directory + "/missing: "},
        Case{directory, "the page notice " + directory + " is no regular file"},
        Case{directory + "/large",
             "the page notice " + directory + "/large holds more than 16384 bytes"}}) {
    SCOPED_TRACE(c.path);
    CapturedRun run =
        RunCapturingOutput(ProgramCommand({WEBAPI_HOST_PATH, "serve", "--module", TEST_MODULE_PATH,
                                           "--port", "0", "--page-notice", c.path}));
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.output.find("webapi-host: " + c.line), std::string::npos) << run.output;
    // The host must give up before it reports that it listens, so nobody takes it for started.
    EXPECT_EQ(run.output.find("listening"), std::string::npos) << run.output;
  }
  std::filesystem::remove_all(directory);
}

TEST(HostStartTest, ATokenFileTheAccountMayReadStopsTheHostNamingIt) {
  // The skip comes before the token file is written, so a skipped run leaves nothing behind.
  if (geteuid() != 0) GTEST_SKIP() << "the account's rules apply to a host started as root";
  std::string token = TokenTest::TokenFile();
  // This undoes the 0600 that TokenFile sets and lets every account read the file, the host's own
  // account nobody included.
  ASSERT_EQ(chmod(token.c_str(), 0644), 0);
  CapturedRun run =
      RunCapturingOutput(ProgramCommand({WEBAPI_HOST_PATH, "serve", "--module", TEST_MODULE_PATH,
                                         "--port", "0", "--token-file", token}));
  (void)std::remove(token.c_str());
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.output.find("unsafe token file: nobody may read " + token), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("listening"), std::string::npos) << run.output;
}

TEST(HostStartTest, APortHeldByAnotherProgramStopsTheHostWithItsOwnLine) {
  // This test holds the port, as another program would.
  standin::UniqueFd holder(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(holder.valid());
  // The port stays zero, so bind lets the kernel choose a free one, and getsockname then writes
  // that choice back into the same structure. This way the test depends on no fixed port number.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(bind(holder.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // Binding alone is not enough to hold the port: on Linux, SO_REUSEADDR on both sockets lets a
  // second bind succeed as long as neither listens.
  ASSERT_EQ(listen(holder.get(), 1), 0);
  ASSERT_EQ(getsockname(holder.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));
  CapturedRun run = RunCapturingOutput(
      ProgramCommand({WEBAPI_HOST_PATH, "serve", "--module", TEST_MODULE_PATH, "--port", port}));
  // The port has to stay held until the run is over, or the host could bind it and start serving.
  holder.Reset(-1);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.output.find("webapi-host: cannot listen on 127.0.0.1 port " + port +
                            ": Address already in use\n"),
            std::string::npos)
      << run.output;
}

TEST(HostStartTest, ListeningBeyondLoopbackWithoutTokenIsRefused) {
  CapturedRun run =
      RunCapturingOutput(ProgramCommand({WEBAPI_HOST_PATH, "serve", "--module", TEST_MODULE_PATH,
                                         "--address", "0.0.0.0", "--port", "0"}));
  EXPECT_EQ(run.exit_code, 2);
}

}  // namespace
