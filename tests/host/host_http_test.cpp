// The running host over HTTP with a test module: its process model, privilege model, bounds for
// bad clients, access token, log and shutdown.
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/reader.h>
#include <json/writer.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <future>

#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"
#include "tests/support/program_command.h"
#include "tests/support/program_threads.h"

namespace {

// Drives a separate host process from outside and judges it by its HTTP answers, its log, its
// process ids and its exit status. The fixture creates the host in its constructor, so derived
// fixtures choose its options by passing extra arguments up. Ordinary calls go through Get, which
// builds a query for the test module and parses the JSON; malformed or unfinished requests are
// sent as raw bytes through ExchangeRaw. Tests that depend on something happening inside the host
// first wait for its log line.
constexpr char kEntry[] = "/webapi/entry.cgi";

// The parser's verdict and error text are dropped, so a malformed body shows only through what the
// caller then expects of the value.
Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  std::string errors;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  reader->parse(text.data(), text.data() + text.size(), &value, &errors);
  return value;
}

class HostHttpTest : public ::testing::Test {
 protected:
  explicit HostHttpTest(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = {"--module", TEST_MODULE_PATH};
    // The default of two workers is added only when the caller gave no count, so the option is not
    // passed twice: SlowClientTest's count of 1 stands alone.
    if (std::find(extra.begin(), extra.end(), "--workers") == extra.end()) {
      extra.insert(extra.end(), {"--workers", "2"});
    }
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    host_ = std::make_unique<HostProcess>(arguments);
  }

  // GETs the test API's method with a query suffix; the parsed JSON answer.
  Json::Value Get(const std::string& method, const std::string& query = "") {
    // A new client for each call means a new connection for each call, so no call depends on a
    // connection that an earlier one left open.
    httplib::Client client("127.0.0.1", host_->port());
    auto result =
        client.Get(std::string(kEntry) + "?api=Test.Host&version=1&method=" + method + query);
    if (!result) return Json::Value("no answer");
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
    return ParseJson(result->body);
  }

  std::unique_ptr<HostProcess> host_;
};

TEST_F(HostHttpTest, HandlersRunInWorkersWithOneThreadEach) {
  Json::Value answer = Get("process");
  ASSERT_EQ(answer["success"], true) << answer.toStyledString();
  // The handler counts every thread of its process, an emulator's own among them.
  EXPECT_EQ(answer["data"]["threads"], 1 + EmulatorThreadCount());
  // Seen from outside, the expected count is a flat 1, while the handler's own count above also
  // includes an emulator's threads.
  std::vector<pid_t> workers = host_->Workers();
  EXPECT_EQ(workers.size(), 2u);
  for (pid_t worker : workers) {
    SCOPED_TRACE(worker);
    EXPECT_EQ(ProgramThreadCount(worker), 1);
  }
  EXPECT_EQ(ProgramThreadCount(host_->pid()), 1);
}

TEST_F(HostHttpTest, StartedAsRootHandlersRunWithTheAccountsEffectiveIdsOnly) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  Json::Value answer = Get("process");
  ASSERT_EQ(answer["success"], true) << answer.toStyledString();
  // Real and saved ids of 0 let the process raise its effective user to root again; if all three
  // were 65534, the kernel would refuse that.
  EXPECT_EQ(answer["data"]["ruid"], 0);
  EXPECT_EQ(answer["data"]["euid"], 65534);  // nobody
  EXPECT_EQ(answer["data"]["suid"], 0);
  EXPECT_EQ(answer["data"]["egid"], 65534);
}

TEST_F(HostHttpTest, CrashingHandlerTakesDownItsWorkerNotTheService) {
  httplib::Client client("127.0.0.1", host_->port());
  auto crashed = client.Get(std::string(kEntry) + "?api=Test.Host&version=1&method=crash");
  EXPECT_FALSE(crashed) << "a crashed worker sends no answer";
  // Under AddressSanitizer the crash is reported and the worker exits with code 1 instead.
  ASSERT_TRUE(host_->WaitForLogMatch("worker [0-9]+ (killed by signal 11|exited with code 1)"));
  // Two workers start with the host, so a third "started" line means that the replacement is up.
  // [^]* matches newlines too, which lets the pattern span other log lines. Without this wait, the
  // worker count below could be taken too early.
  ASSERT_TRUE(host_->WaitForLogMatch("(worker [0-9]+ started\\n[^]*){3}"));
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Get("echo", "&value=1")["data"]["value"], 1);
  }
  EXPECT_EQ(host_->Workers().size(), 2u);
}

TEST_F(HostHttpTest, ParameterValuesAreJsonOrElseStrings) {
  EXPECT_EQ(Get("echo", "&value=true")["data"]["value"], true);
  // "true" parses as JSON and comes back as a boolean; "tru" does not parse, so it comes back as
  // the text itself.
  EXPECT_EQ(Get("echo", "&value=tru")["data"]["value"], "tru");
  // The encoded value is ["status"], so index 0 of the echoed array is the string; the POST below
  // carries {"a":2} in the same way, with the routing parameters in the body too.
  EXPECT_EQ(Get("echo", "&value=%5B%22status%22%5D")["data"]["value"][0], "status");
  httplib::Client client("127.0.0.1", host_->port());
  auto posted = client.Post(kEntry, "api=Test.Host&version=1&method=echo&value=%7B%22a%22%3A2%7D",
                            "application/x-www-form-urlencoded");
  ASSERT_TRUE(posted);
  EXPECT_EQ(ParseJson(posted->body)["data"]["value"]["a"], 2);
}

TEST_F(HostHttpTest, RoutingFailuresGetTheHostsCodes) {
  struct Case {
    const char* query;
    int code;
  };
  // Each query has a single defect, so the code can be tied to it: 102 for an unknown API, 103 for
  // an unknown method, 104 for an unknown version, and 120 when a routing parameter is absent or
  // the version is not a number.
  for (const Case& c :
       {Case{"api=Test.None&version=1&method=echo", 102},
        Case{"api=Test.Host&version=1&method=none", 103},
        Case{"api=Test.Host&version=9&method=echo", 104}, Case{"version=1&method=echo", 120},
        Case{"api=Test.Host&method=echo", 120}, Case{"api=Test.Host&version=1", 120},
        Case{"api=Test.Host&version=one&method=echo", 120}}) {
    SCOPED_TRACE(c.query);
    httplib::Client client("127.0.0.1", host_->port());
    auto result = client.Get(std::string(kEntry) + "?" + c.query);
    ASSERT_TRUE(result);
    // Routing failures travel in the JSON body under HTTP status 200, unlike the malformed
    // requests in the next test, which get a 4xx status.
    EXPECT_EQ(result->status, 200);
    Json::Value answer = ParseJson(result->body);
    EXPECT_EQ(answer["success"], false);
    EXPECT_EQ(answer["error"]["code"], c.code);
  }
}

TEST_F(HostHttpTest, BadRequestsGetA4xxAndNeverReachAHandler) {
  const std::string kEcho = "/webapi/entry.cgi?api=Test.Host&version=1&method=echo";
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  };
  // The bytes are written out by hand because an HTTP client library would not send several of
  // these. The 411 case does carry a body, but neither a Content-Length nor a Transfer-Encoding
  // that would tell the host where it ends.
  std::vector<Case> cases = {
      {"garbage request line", "NONSENSE\r\n\r\n", 400},
      {"other path", "GET /other HTTP/1.1\r\nHost: x\r\n\r\n", 404},
      {"other method", "PUT " + kEcho + " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 405},
      {"duplicate parameter", "GET " + kEcho + "&value=1&value=2 HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"post without length",
       "POST " + kEcho +
           " HTTP/1.1\r\nHost: x\r\nContent-Type: "
           "application/x-www-form-urlencoded\r\n\r\nvalue=1",
       411},
      {"post of json",
       "POST " + kEcho +
           " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
           "Content-Length: 2\r\n\r\n{}",
       415},
      {"unknown transfer encoding",
       "POST " + kEcho + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StatusOf(ExchangeRaw(host_->port(), c.bytes)), c.status);
  }
  // An echo call that reaches its handler and succeeds is logged with this text, so its absence
  // shows that none of the cases got that far.
  EXPECT_EQ(host_->Log().find("Test.Host/1/echo success"), std::string::npos);
}

TEST_F(HostHttpTest, OversizedRequestsAreRefused) {
  const std::string kPost =
      "POST /webapi/entry.cgi?api=Test.Host&version=1&method=echo HTTP/1.1\r\nHost: x\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\n";
  std::string big_chunk(40 * 1024, 'a');
  char chunk_size[32];
  // A chunk starts with its size in hexadecimal: 40 * 1024 is 40960, written as a000.
  std::snprintf(chunk_size, sizeof(chunk_size), "%zx\r\n", big_chunk.size());
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  };
  std::vector<Case> cases = {
      {"headers",
       "GET /webapi/entry.cgi HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20 * 1024, 'h') +
           "\r\n\r\n",
       431},
      {"many small headers",
       [] {
         std::string request = "GET /webapi/entry.cgi HTTP/1.1\r\n";
         // Each line is only 9 to 12 bytes long, but 2000 of them come to 22890 bytes, more than
         // the single 20 KiB header above. The case therefore tests the headers' total, not the
         // length of one.
         for (int i = 0; i < 2000; ++i) request += "X-H" + std::to_string(i) + ": v\r\n";
         return request + "\r\n";
       }(),
       431},
      {"declared body", kPost + "Content-Length: 100000\r\n\r\nvalue=1", 413},
      {"chunked body",
       kPost + "Transfer-Encoding: chunked\r\n\r\n" + chunk_size + big_chunk + "\r\n" + chunk_size +
           big_chunk + "\r\n0\r\n\r\n",
       413},
  };
  // The declared body announces 100000 bytes but sends 7, so its 413 has to come from the header
  // alone. The chunked body announces no total: its two chunks add up to 81920 bytes, which the
  // host can learn only while reading.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StatusOf(ExchangeRaw(host_->port(), c.bytes)), c.status);
  }
}

TEST_F(HostHttpTest, AccessLogNamesTheCallButNoParameterValue) {
  EXPECT_EQ(Get("echo", "&value=SecretValue42")["success"], true);
  EXPECT_TRUE(host_->WaitForLog("access GET /webapi/entry.cgi 200 Test.Host/1/echo success "));
  // Checked only after the access line has appeared; before that, the value would be missing from
  // the log whatever the host writes.
  EXPECT_EQ(host_->Log().find("SecretValue42"), std::string::npos);
}

TEST_F(HostHttpTest, StopFinishesTheRequestInFlightAndLeavesNothingRunning) {
  // The ids are taken while the workers still run, because they are needed after the stop to look
  // for leftovers.
  std::vector<pid_t> workers = host_->Workers();
  int port = host_->port();
  auto answer = std::async(std::launch::async, [port] {
    httplib::Client client("127.0.0.1", port);
    auto result = client.Get("/webapi/entry.cgi?api=Test.Host&version=1&method=slow");
    return result ? result->body : std::string("no answer");
  });
  // Stopping before the handler has started would test a refused connection, not a request in
  // flight.
  ASSERT_TRUE(host_->WaitForLog("slow handler started"));
  int status = host_->Stop();
  EXPECT_EQ(ParseJson(answer.get())["data"], "done");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (pid_t worker : workers) {
    SCOPED_TRACE(worker);
    // A process that has exited but was not reaped keeps its /proc entry, so a missing entry shows
    // that the worker was also waited for.
    EXPECT_NE(access(("/proc/" + std::to_string(worker)).c_str(), F_OK), 0);
  }
}

class TokenTest : public HostHttpTest {
 protected:
  // The argument is evaluated before the base constructor runs, so the token file exists by the
  // time the host is created.
  TokenTest() : HostHttpTest({"--token-file", TokenFile()}) {}
  ~TokenTest() override { std::remove(TokenFile().c_str()); }
  // Writes the file as well as naming it. The path depends only on the process id, so the
  // destructor's call yields the same path; the temporary stream is closed, and its text flushed,
  // before the function returns.
  static std::string TokenFile() {
    std::string path = "/tmp/webapi-host-test-token-" + std::to_string(getpid());
    std::ofstream(path) << "correct-horse\n";
    return path;
  }
};

TEST_F(TokenTest, RequestsNeedTheToken) {
  const std::string kPath = std::string(kEntry) + "?api=Test.Host&version=1&method=echo";
  httplib::Client client("127.0.0.1", host_->port());
  // The cases are no header at all, a wrong token, the right token cut short by one character, and
  // the right token under another scheme. The third would pass if the host compared only as many
  // characters as the client sent.
  for (const char* header : {"", "Bearer wrong", "Bearer correct-hors", "Basic correct-horse"}) {
    SCOPED_TRACE(header);
    httplib::Headers headers;
    if (*header != '\0') headers.emplace("Authorization", header);
    auto refused = client.Get(kPath.c_str(), headers);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    EXPECT_EQ(ParseJson(refused->body)["error"]["code"], 105);
  }
  // The file's text ends in a newline and this header's does not, so the line ending is not part
  // of the token.
  auto accepted = client.Get(kPath.c_str(), {{"Authorization", "Bearer correct-horse"}});
  ASSERT_TRUE(accepted);
  EXPECT_EQ(ParseJson(accepted->body)["success"], true);
  EXPECT_EQ(host_->Log().find("correct-horse"), std::string::npos);
}

class SlowClientTest : public HostHttpTest {
 protected:
  // With one worker, the stalled client and the next request fall to the same process, so the
  // second cannot be answered by a spare one. The short timeout bounds how long the test waits for
  // the 408.
  SlowClientTest() : HostHttpTest({"--workers", "1", "--read-timeout-ms", "300"}) {}
};

TEST_F(SlowClientTest, AClientThatNeverFinishesItsRequestLosesTheWorker) {
  int port = host_->port();
  // Holds the only worker with a request whose head never ends, until the read timeout.
  auto stalled = std::async(std::launch::async, [port] {
    return ExchangeRaw(port, "GET /webapi/entry.cgi HTTP/1.1\r\nHost: x\r\nX-Slow: ");
  });
  ASSERT_TRUE(host_->WaitForLog("worker ready"));
  EXPECT_EQ(Get("echo", "&value=2")["data"]["value"], 2);
  EXPECT_EQ(StatusOf(stalled.get()), 408);
}

TEST(HostStartTest, ListeningBeyondLoopbackWithoutTokenIsRefused) {
  std::string command =
      ProgramShellCommand({WEBAPI_HOST_PATH, "serve", "--module", TEST_MODULE_PATH, "--address",
                           "0.0.0.0", "--port", "0"}) +
      " >/dev/null 2>&1";
  // std::system returns a wait status, which has to be unpacked before the exit code can be
  // compared. No token file is passed, and the host must exit by itself with 2; one that went on
  // serving would keep this call from returning.
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
