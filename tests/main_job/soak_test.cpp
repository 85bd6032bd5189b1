// A soak of the main job: mixed get and set requests on 64 kept connections, while slow, broken and
// idle clients hold the host's attention. Every request gets one well-formed answer, the workers'
// memory stays within a bound, and the workers end with the unprivileged effective ids.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/main_job/main_job_support.h"
#include "tests/standins/host/support/host_process.h"
#include "tests/standins/host/support/raw_http.h"
#include "tests/support/temporary_appliance.h"

namespace {

constexpr int kConnections = 64;
constexpr int kRequestsPerConnection = MAIN_JOB_SOAK_REQUESTS / kConnections;
constexpr int kWarmUpRequestsPerConnection = 20;
// A worker's resident memory may grow this much over the soak (a few pages of allocator and
// connection buffers), not with the number of requests.
constexpr long kMemoryGrowthBoundKiB = 4096;
constexpr int kIdleConnections = 300;
constexpr int kNobody = 65534;

// Counts the soak's answers and wakes whoever waits for a number of them.
class Progress {
 public:
  void Answered() {
    const long count = ++answered_;
    if (count % 128 == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      grew_.notify_all();
    }
  }
  void Finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    grew_.notify_all();
  }
  // Waits until count answers came or the soak ended; false when it ended first.
  bool WaitFor(long count) {
    std::unique_lock<std::mutex> lock(mutex_);
    grew_.wait(lock, [&] { return answered_ >= count || finished_; });
    return answered_ >= count;
  }

 private:
  std::atomic<long> answered_{0};
  std::mutex mutex_;
  std::condition_variable grew_;
  bool finished_ = false;
};

struct ConnectionTally {
  int wellFormed = 0;
  int lost = 0;  // no answer at all
  std::vector<std::string> problems;
};

// One connection's share: every eighth request a set that switches on or off, the others gets.
void Soak(int port, int connection, int requests, Progress* progress, ConnectionTally* tally) {
  MvxClient client(port);
  for (int request = 0; request < requests; ++request) {
    const bool set = (request + connection) % 8 == 0;
    const bool on = (request / 8 + connection) % 2 == 0;
    const std::optional<TestAnswer> answer =
        set ? client.Call("set", on ? "&enable=true" : "&enable=false")
            : client.Call("get", "&additional=%5B%22status%22%5D");
    const Json::Value parsed = WellFormedAnswer(answer);
    if (!answer) {
      ++tally->lost;
    } else if (parsed.isNull() || !parsed["success"].asBool()) {
      if (tally->problems.size() < 3) tally->problems.push_back(answer->body());
    } else {
      ++tally->wellFormed;
    }
    if (progress != nullptr) progress->Answered();
  }
}

struct BrokenClientTally {
  int oversizedHeaders = 0, refusedHeaders = 0;
  int oversizedBodies = 0, refusedBodies = 0;
  int abandonedRequests = 0;
  int slowBytesSent = 0;
};

// Paced by the soak's answers, not by a clock: after every 500 answers the slow client sends one
// more byte of its request, one client drops a half-sent request, one sends an oversized header
// and one an oversized chunked body. A few hundred idle connections are held throughout.
void MisbehaveDuringTheSoak(int port, Progress* progress, BrokenClientTally* tally) {
  std::vector<int> idle;
  idle.reserve(kIdleConnections);
  for (int i = 0; i < kIdleConnections; ++i) idle.push_back(ConnectTo(port));
  const std::string slowRequest =
      "GET /webapi/entry.cgi?api=QUAV.MVX.Server&version=1&method=get HTTP/1.1\r\nHost: x\r\n\r\n";
  const int slow = ConnectTo(port);
  const std::string chunk(size_t{40} * 1024, 'a');
  const std::string chunkedBody =
      "POST /webapi/entry.cgi HTTP/1.1\r\nHost: x\r\nContent-Type: "
      "application/x-www-form-urlencoded\r\nTransfer-Encoding: "
      "chunked\r\n\r\na000\r\n" +
      chunk + "\r\na000\r\n" + chunk + "\r\n0\r\n\r\n";
  for (long milestone = 500; progress->WaitFor(milestone); milestone += 500) {
    if (tally->slowBytesSent < static_cast<int>(slowRequest.size()) &&
        send(slow, &slowRequest[tally->slowBytesSent], 1, MSG_NOSIGNAL) == 1) {
      ++tally->slowBytesSent;
    }
    const int abandoned = ConnectTo(port);
    if (abandoned >= 0) {
      (void)send(abandoned, slowRequest.data(), slowRequest.size() / 2, MSG_NOSIGNAL);
      close(abandoned);
      ++tally->abandonedRequests;
    }
    ++tally->oversizedHeaders;
    const std::string bigHeader = "GET /webapi/entry.cgi HTTP/1.1\r\nHost: x\r\nX-Big: " +
                                  std::string(size_t{20} * 1024, 'h') + "\r\n\r\n";
    if (StatusOf(ExchangeRaw(port, bigHeader)) == 431) ++tally->refusedHeaders;
    ++tally->oversizedBodies;
    if (StatusOf(ExchangeRaw(port, chunkedBody)) == 413) ++tally->refusedBodies;
  }
  close(slow);
  for (int fd : idle) close(fd);
}

class SoakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the simulated status read and switch need root";
    state_.MarkRsyncDaemonAlive();
    state_.CheckTree();
    host_ = std::make_unique<HostProcess>(
        std::vector<std::string>{"--module", MVX_MODULE_PATH, "--workers", "2"},
        state_.Environment());
  }

  // Runs every connection's share at once; the tallies, one per connection.
  std::vector<ConnectionTally> RunConnections(int requests, Progress* progress) {
    std::vector<ConnectionTally> tallies(kConnections);
    std::vector<std::thread> threads;
    threads.reserve(kConnections);
    for (int connection = 0; connection < kConnections; ++connection) {
      threads.emplace_back(Soak, host_->port(), connection, requests, progress,
                           &tallies[connection]);
    }
    for (std::thread& thread : threads) thread.join();
    return tallies;
  }

  TemporaryAppliance state_{TemporaryAppliance::Contents::kPreparedByScript};
  std::unique_ptr<HostProcess> host_;
};

TEST_F(SoakTest, EveryRequestGetsOneWellFormedAnswerWhileBadClientsPress) {
  RunConnections(kWarmUpRequestsPerConnection, nullptr);
  const std::vector<pid_t> workers = host_->Workers();
  ASSERT_EQ(workers.size(), 2u);
  std::vector<long> memoryBefore;
  memoryBefore.reserve(workers.size());
  for (pid_t worker : workers) memoryBefore.push_back(ResidentKiB(worker));

  Progress progress;
  BrokenClientTally broken;
  std::thread misbehaving(MisbehaveDuringTheSoak, host_->port(), &progress, &broken);
  const std::vector<ConnectionTally> tallies = RunConnections(kRequestsPerConnection, &progress);
  progress.Finish();
  misbehaving.join();

  int wellFormed = 0;
  int lost = 0;
  for (const ConnectionTally& tally : tallies) {
    wellFormed += tally.wellFormed;
    lost += tally.lost;
    for (const std::string& problem : tally.problems) ADD_FAILURE() << "answered: " << problem;
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(wellFormed, kConnections * kRequestsPerConnection);
  RecordProperty("requests_answered", wellFormed);
  RecordProperty("requests_lost", lost);

  EXPECT_GT(broken.oversizedHeaders, 0);
  EXPECT_EQ(broken.refusedHeaders, broken.oversizedHeaders);
  EXPECT_EQ(broken.refusedBodies, broken.oversizedBodies);

  EXPECT_EQ(host_->Workers(), workers) << "a worker ended during the soak";
  for (size_t i = 0; i < workers.size(); ++i) {
    SCOPED_TRACE(workers[i]);
    const long after = ResidentKiB(workers[i]);
    RecordProperty("worker_" + std::to_string(i) + "_kib_before", std::to_string(memoryBefore[i]));
    RecordProperty("worker_" + std::to_string(i) + "_kib_after", std::to_string(after));
    std::printf("worker %d: %ld KiB before the soak, %ld KiB after\n", static_cast<int>(workers[i]),
                memoryBefore[i], after);
#if !MAIN_JOB_SANITIZED
    // A sanitizer's allocator keeps freed memory in quarantine; its leak checker judges leaks.
    EXPECT_LE(after - memoryBefore[i], kMemoryGrowthBoundKiB);
#endif
    EXPECT_EQ(ProcessIds(workers[i], "Uid").at(1), kNobody);
    EXPECT_EQ(ProcessIds(workers[i], "Gid").at(1), kNobody);
  }
  std::printf("%d requests answered, %d lost\n", wellFormed, lost);
}

}  // namespace
