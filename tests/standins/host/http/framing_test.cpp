// How the running host frames requests from raw bytes: what each malformed or ambiguous request
// gets, whether the connection survives it, and that no request hides inside another.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/standins/host/support/host_process.h"
#include "tests/standins/host/support/http_client.h"
#include "tests/standins/host/support/raw_http.h"

namespace {

// Sends hand-written bytes to a running host and checks the status, whether the connection stays
// open, and that a request hidden in a body is not run. FramingCases supplies the bytes, built
// from the constants here and from Post; the parameterised test sends them with a probe and then
// searches the host's log for the hidden call. The other tests work with timing and load:
// 100-continue, hundreds of slow or idle connections, the idle deadline, and a busy connection
// beside a crowd of others. Those that need special limits start a host of their own.
const std::string kHost = kOwnHost;
// The query already holds value=1, so bodies that should be accepted add other=2 instead: giving
// value a second time is refused, as ParameterTwiceWithOneValue shows.
const std::string kEcho = "/webapi/entry.cgi?api=Test.Host&version=1&method=echo&value=1";
// A request that must never run: seeing its method in the access log means it was smuggled. As
// HTTP/1.0 it needs no Host to be served, so its bytes, which other cases count, hold no port.
const std::string kSmuggled =
    "GET /webapi/entry.cgi?api=Test.Host&version=1&method=smuggled HTTP/1.0\r\n\r\n";
const std::string kProbe = "GET " + kEcho + " HTTP/1.1\r\n" + kHost + "\r\n";
const std::string kForm = "Content-Type: application/x-www-form-urlencoded\r\n";

// The caller must supply the empty line that ends the head, and the body after it.
// Post("\r\nvalue=1") therefore ends the head at once and leaves seven bytes that no length
// announces.
std::string Post(const std::string& fields) {
  return "POST " + kEcho + " HTTP/1.1\r\n" + kHost + kForm + fields;
}

struct FramingCase {
  const char* name;
  std::string bytes;
  int status;
  // In the table only 200 answers leave the connection open, and the HTTP/1.0 one closes it even
  // so.
  bool stays_open;
};

// googletest finds this by the argument's type and prints the name instead of the struct's raw
// bytes.
void PrintTo(const FramingCase& c, std::ostream* out) {
  *out << c.name;
}

std::vector<FramingCase> FramingCases() {
  // A reader that goes by chunks ends the body after the first five bytes and would take the rest
  // for a new request. A Content-Length of the whole size would make all of it body, so the two
  // readings disagree in LengthAndChunked. In ChunkedAndLength the length is 5, so both readings
  // end at the same byte, and the request is refused all the same.
  std::string chunked_smuggled = "0\r\n\r\n" + kSmuggled;
  // The size cases tell separate limits apart. A request line padded with 9000 bytes gets 414, yet
  // a 12000-byte field passes, and one of 20000 bytes gets 431. DeclaredBodyTooLarge sends only
  // seven of its 100000 bytes, so the refusal rests on the declared length. ChunkedBodyTooLarge
  // declares no total: its single chunk is hexadecimal 10001, that is 65537 bytes.
  return {
      {"PlainGet", kProbe, 200, true},
      {"Http10WithoutHost", "GET " + kEcho + " HTTP/1.0\r\n\r\n", 200, false},
      {"Http11WithoutHost", "GET " + kEcho + " HTTP/1.1\r\n\r\n", 400, false},
      {"HostTwice", "GET " + kEcho + " HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400, false},
      {"LengthAndChunked",
       Post("Content-Length: " + std::to_string(chunked_smuggled.size()) +
            "\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked_smuggled),
       400, false},
      {"ChunkedAndLength",
       Post("Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n" + chunked_smuggled), 400,
       false},
      {"TwoDifferentLengths",
       Post("Content-Length: 0\r\nContent-Length: " + std::to_string(kSmuggled.size()) +
            "\r\n\r\n" + kSmuggled),
       400, false},
      {"TwoEqualLengths", Post("Content-Length: 7\r\nContent-Length: 7\r\n\r\nother=2"), 200, true},
      {"LengthWithJunk", Post("Content-Length: 3abc\r\n\r\nabc"), 400, false},
      {"NegativeLength", Post("Content-Length: -1\r\n\r\n"), 400, false},
      {"OtherCoding", Post("Transfer-Encoding: gzip\r\n\r\n" + kSmuggled), 400, false},
      {"ChunkedNotLast", Post("Transfer-Encoding: chunked, identity\r\n\r\n" + chunked_smuggled),
       400, false},
      {"ChunkedThenIdentity",
       Post("Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n\r\n" + chunked_smuggled),
       400, false},
      {"ChunkedOnHttp10",
       "POST " + kEcho + " HTTP/1.0\r\n" + kForm + "Transfer-Encoding: chunked\r\n\r\n" +
           chunked_smuggled,
       400, false},
      {"ValidChunkedWithTrailer",
       Post("Transfer-Encoding: chunked\r\n\r\n7\r\nother=2\r\n0\r\nX-Trailer: t\r\n\r\n"), 200,
       true},
      {"ChunkSizeInHexNotation",
       Post("Transfer-Encoding: chunked\r\n\r\n0x7\r\nother=2\r\n0\r\n\r\n"), 400, false},
      {"NegativeChunkSize", Post("Transfer-Encoding: chunked\r\n\r\n-5\r\nvalue\r\n0\r\n\r\n"), 400,
       false},
      {"NulInFieldName",
       "GET " + kEcho + " HTTP/1.1\r\n" + kHost + "A" + std::string(1, '\0') + "b: c\r\n\r\n", 400,
       false},
      {"NulInFieldValue",
       "GET " + kEcho + " HTTP/1.1\r\n" + kHost + "A: b" + std::string(1, '\0') + "c\r\n\r\n", 400,
       false},
      {"BareLineFeeds", "GET " + kEcho + " HTTP/1.1\nHost: x\n\n", 400, false},
      {"FoldedField", "GET " + kEcho + " HTTP/1.1\r\n" + kHost + "A: b\r\n c\r\n\r\n", 400, false},
      {"FieldWithoutColon", "GET " + kEcho + " HTTP/1.1\r\n" + kHost + "NoColon\r\n\r\n", 400,
       false},
      {"GetBodyIsABodyNotARequest",
       "GET " + kEcho + " HTTP/1.1\r\n" + kHost +
           "Content-Length: " + std::to_string(kSmuggled.size()) + "\r\n\r\n" + kSmuggled,
       200, true},
      {"ParameterTwiceWithOneValue", "GET " + kEcho + "&value=1 HTTP/1.1\r\n" + kHost + "\r\n", 400,
       false},
      {"RequestLineTooLong",
       "GET " + kEcho + "&pad=" + std::string(9000, 'p') + " HTTP/1.1\r\n" + kHost + "\r\n", 414,
       false},
      {"LongFieldWithinTheHeadLimit",
       "GET " + kEcho + " HTTP/1.1\r\n" + kHost + "X-Long: " + std::string(12000, 'l') + "\r\n\r\n",
       200, true},
      {"HeadTooLarge",
       "GET " + kEcho + " HTTP/1.1\r\n" + kHost + "X-Big: " + std::string(20000, 'h') + "\r\n\r\n",
       431, false},
      {"DeclaredBodyTooLarge", Post("Content-Length: 100000\r\n\r\nvalue=1"), 413, false},
      {"ChunkedBodyTooLarge",
       Post("Transfer-Encoding: chunked\r\n\r\n10001\r\n" + std::string(0x10001, 'a') +
            "\r\n0\r\n\r\n"),
       413, false},
      {"PostWithoutLength", Post("\r\nvalue=1"), 411, false},
  };
}

class FramingTest : public ::testing::TestWithParam<FramingCase> {
 protected:
  // One worker: whatever a connection smuggled runs before a later request is answered.
  static void SetUpTestSuite() {
    host_ = new HostProcess({"--module", TEST_MODULE_PATH, "--workers", "1"});
  }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }
  // Shared by the tests of a suite. googletest counts the TEST_P cases as Requests/FramingTest and
  // the TEST_F ones as FramingTest, so set-up and tear-down run once for each, with a new host
  // each time. The TEST_F bodies must not call GetParam, as they have no parameter.
  static HostProcess* host_;
};

HostProcess* FramingTest::host_ = nullptr;

TEST_P(FramingTest, AnswersAsTheFramingRulesSayAndRunsNothingHidden) {
  const FramingCase& c = GetParam();
  ProbedExchange exchange = ExchangeAndProbe(host_->port(), c.bytes, kProbe);
  EXPECT_EQ(exchange.status, c.status) << exchange.answer;
  EXPECT_EQ(exchange.stayed_open, c.stays_open);
  // Answered, by the same worker, after anything the case's connection could have run.
  ASSERT_TRUE(HttpGet(host_->port(), "/webapi/entry.cgi?api=Test.Host&version=1&method=end"));
  ASSERT_TRUE(host_->WaitForLog("Test.Host/1/end host-error 103"));
  // Looking for an absent line proves something only after the single worker has got past this
  // connection, which is why the call to end comes first.
  EXPECT_EQ(host_->Log().find("Test.Host/1/smuggled"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Requests, FramingTest, ::testing::ValuesIn(FramingCases()),
                         [](const ::testing::TestParamInfo<FramingCase>& framing) {
                           return framing.param.name;
                         });

TEST_F(FramingTest, RangeIsIgnoredOnCalls) {
  auto answer = HttpGet(host_->port(), kEcho, {{"Range", "bytes=0-5"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->result_int(), 200);
  // Had the range been honoured, the answer would be 206 with only the first six bytes, {"data.
  EXPECT_EQ(answer->body(), "{\"data\":{\"value\":1},\"success\":true}");
}

TEST_F(FramingTest, ContinueIsInvitedOnlyForABodyThatFits) {
  // The head goes out alone, and the body follows only after the interim answer has been read, as
  // a client that sends Expect does.
  std::string head =
      ForPort(Post("Expect: 100-continue\r\nContent-Length: 7\r\n\r\n"), host_->port());
  int fd = ConnectTo(host_->port());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  char buffer[256];
  ssize_t count = recv(fd, buffer, sizeof(buffer), 0);
  ASSERT_GT(count, 0);
  EXPECT_EQ(std::string(buffer, count), "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_EQ(send(fd, "other=2", 7, MSG_NOSIGNAL), 7);
  count = recv(fd, buffer, sizeof(buffer), 0);
  // recv returns -1 on failure, which as a string length would become a huge unsigned number;
  // clamping it to 0 gives an empty string instead.
  EXPECT_EQ(StatusOf(std::string(buffer, std::max<ssize_t>(count, 0))), 200);
  close(fd);

  // The refusal has to come from the head alone, as none of the 99999999 declared bytes is sent.
  std::string too_large = Post("Expect: 100-continue\r\nContent-Length: 99999999\r\n\r\n");
  EXPECT_EQ(StatusOf(ExchangeRaw(host_->port(), too_large)), 413);
}

// Slow and idle clients hold no worker: many of both are open while another client is served.
class HeldConnectionsTest : public ::testing::Test {
 protected:
  // Together with kIdle this makes 500 open sockets against a host with two workers, so a worker
  // tied to one connection could not serve them.
  static constexpr int kPartial = 200;
  static constexpr int kIdle = 300;

  HeldConnectionsTest() {
    // The soft limit on open files is raised to the hard one, since the test alone holds 500
    // sockets. This comes before the host is constructed because a process started later inherits
    // the limit.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    host_ = std::make_unique<HostProcess>(std::vector<std::string>{
        "--module", TEST_MODULE_PATH, "--workers", "2", "--read-timeout-ms", "5000"});
  }
  ~HeldConnectionsTest() override {
    // The destructor body runs before the members are destroyed, so the clients' sockets are
    // closed while the host still exists.
    for (int fd : partial_) close(fd);
    for (int fd : idle_) close(fd);
  }

  std::unique_ptr<HostProcess> host_;
  std::vector<int> partial_;
  std::vector<int> idle_;
};

bool Readable(int fd, int timeout_ms) {
  // End of stream counts as readable too, so a false result with a timeout of 0 means that the
  // host has neither sent anything nor closed the connection.
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, timeout_ms) > 0;
}

TEST_F(HeldConnectionsTest, AGetIsAnsweredWhilePartialRequestsWaitForTheirDeadline) {
  // The bytes stop inside a field value, with no line end, so the head stays unfinished until the
  // read deadline of 5000 ms.
  const std::string kPartialHead =
      ForPort("GET " + kEcho + " HTTP/1.1\r\n" + kHost + "X-Slow: ", host_->port());
  for (int i = 0; i < kPartial; ++i) {
    int fd = ConnectTo(host_->port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, kPartialHead.data(), kPartialHead.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(kPartialHead.size()));
    partial_.push_back(fd);
  }
  for (int i = 0; i < kIdle; ++i) {
    int fd = ConnectTo(host_->port());
    ASSERT_GE(fd, 0);
    idle_.push_back(fd);
  }
  auto answer = HttpGet(host_->port(), kEcho);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->result_int(), 200);
  // The get came back before any partial request ran out of time.
  for (int fd : partial_) ASSERT_FALSE(Readable(fd, 0));
  for (int fd : partial_) {
    // The host closes after its 408, which is what lets this read return.
    std::string got = ReadUntilClosed(fd);
    ASSERT_EQ(StatusOf(got), 408) << got;
  }
  // Idle connections are kept until their own timeout, which is far longer.
  for (int fd : idle_) EXPECT_FALSE(Readable(fd, 0));
}

// The idle wait after an answer lasts its whole time, although the request's shorter deadline was
// set first. Only the lower bound is checked: the host may be late under load, never early.
TEST(DeadlineTest, AnIdleConnectionLastsItsIdleTimeAfterAShorterRequestDeadline) {
  using Clock = std::chrono::steady_clock;
  // The two times lie far apart so that the outcome is clear: if the 100 ms request deadline still
  // held after the answer, the connection would close well before 600 ms.
  constexpr std::chrono::milliseconds kRequestTime{100};
  constexpr std::chrono::milliseconds kIdleTime{600};
  HostProcess host({"--module", TEST_MODULE_PATH, "--workers", "1", "--read-timeout-ms",
                    std::to_string(kRequestTime.count()), "--keep-alive-ms",
                    std::to_string(kIdleTime.count())});
  int fd = ConnectTo(host.port());
  ASSERT_GE(fd, 0);
  const std::string probe = ForPort(kProbe, host.port());
  ASSERT_EQ(send(fd, probe.data(), probe.size(), MSG_NOSIGNAL), static_cast<ssize_t>(probe.size()));
  auto sent = Clock::now();
  // Returns once the host closes, so the measured time covers the answer and the idle wait after
  // it.
  std::string got = ReadUntilClosed(fd);
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
  EXPECT_GE(waited.count(), kIdleTime.count());
  EXPECT_EQ(StatusOf(got), 200) << got;
  close(fd);
}

// A client that sends requests back to back keeps its connection while others come and go.
TEST(KeepAliveTest, ABusyConnectionLosesNoRequestWhileOthersConnect) {
  // At most 8 connections are allowed while the other thread holds up to 16. The request allowance
  // of 100000 is far above the 2000 sent below, so it cannot be what closes the busy connection.
  HostProcess host({"--module", TEST_MODULE_PATH, "--workers", "1", "--max-connections", "8",
                    "--keep-alive-requests", "100000"});
  std::atomic<bool> done{false};
  std::thread others([&] {
    // Each stays idle for a while after its request, so the worker keeps reaching its cap.
    std::vector<std::unique_ptr<TestConnection>> held(16);
    for (size_t i = 0; !done; ++i) {
      // Replacing a slot destroys the connection made 16 rounds earlier, so there is a steady flow
      // of closing and opening.
      held[i % held.size()] = std::make_unique<TestConnection>(host.port());
      held[i % held.size()]->Send("GET", kEcho);
    }
  });
  TestConnection busy(host.port());
  int answered = 0;
  for (int i = 0; i < 2000; ++i) {
    auto answer = busy.Send("GET", kEcho + "&i=" + std::to_string(i));
    // Leaves by break, not by a fatal assertion: returning from here would destroy a thread that
    // is still joinable, which ends the whole program.
    if (!answer || answer->result_int() != 200) break;
    ++answered;
  }
  // The flag has to be set before the join, or the other thread would loop for ever.
  done = true;
  others.join();
  EXPECT_EQ(answered, 2000);
}

}  // namespace
