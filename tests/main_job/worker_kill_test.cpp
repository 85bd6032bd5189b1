// Workers of the main job killed with SIGKILL while set requests stream in, a hundred times: the
// service keeps answering, the appliance's files always hold a whole state, old or new, and the
// next set leaves no temporary file of a rewrite that a kill cut short.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/main_job/main_job_support.h"
#include "tests/standins/host/support/host_process.h"
#include "tests/support/temporary_appliance.h"

namespace {

constexpr int kKills = 100;
constexpr int kStreams = 4;
constexpr int kWorkers = 2;

// Set requests on a few connections until told to stop; counts the answers and wakes whoever
// waits for a number of them. Requests cut off by a kill simply get no answer.
class SetStream {
 public:
  explicit SetStream(int port) {
    for (int stream = 0; stream < kStreams; ++stream) {
      threads_.emplace_back([this, port, stream] { Run(port, stream); });
    }
  }
  ~SetStream() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
  }
  SetStream(const SetStream&) = delete;
  SetStream& operator=(const SetStream&) = delete;

  // Waits until count more answers have come than when it was called.
  void WaitForMoreAnswers(long count) {
    std::unique_lock<std::mutex> lock(mutex_);
    const long target = answered_ + count;
    grew_.wait(lock, [&] { return answered_ >= target; });
  }

 private:
  void Run(int port, int stream) {
    MvxClient client(port);
    for (long request = stream; !stop_; ++request) {
      const bool answered =
          client.Call("set", request % 2 == 0 ? "&enable=true" : "&enable=false").has_value();
      if (answered) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++answered_;
        grew_.notify_all();
      }
    }
  }

  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable grew_;
  long answered_ = 0;
  std::vector<std::thread> threads_;
};

class WorkerKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the simulated switch needs root";
    state_.MarkRsyncDaemonAlive();
    state_.CheckTree();
    host_ = std::make_unique<HostProcess>(
        std::vector<std::string>{"--module", MVX_MODULE_PATH, "--workers",
                                 std::to_string(kWorkers)},
        state_.Environment());
  }

  // The worker the supervisor started in place of the victim, once it runs; -1 when none came in
  // time. Watches the host's children, the one sign of a new worker before it logs.
  pid_t Replacement(const std::vector<pid_t>& before, pid_t victim) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      for (pid_t worker : host_->Workers()) {
        if (worker != victim && std::find(before.begin(), before.end(), worker) == before.end()) {
          return worker;
        }
      }
      std::this_thread::yield();
    }
    return -1;
  }

  // The answer to one call on a connection of its own.
  Json::Value CallOnce(const std::string& method, const std::string& parameters) {
    MvxClient client(host_->port());
    return WellFormedAnswer(client.Call(method, parameters));
  }

  TemporaryAppliance state_{TemporaryAppliance::Contents::kPreparedByScript};
  std::unique_ptr<HostProcess> host_;
};

TEST_F(WorkerKillTest, TheServiceAndTheAppliancesFilesSurviveAHundredKillsDuringSets) {
  std::mt19937 random(12);  // fixed, so that a failing run repeats
  std::uniform_int_distribution<long> answersBeforeKill(1, 12);
  int survived = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    {
      SetStream stream(host_->port());
      stream.WaitForMoreAnswers(answersBeforeKill(random));
      const std::vector<pid_t> workers = host_->Workers();
      ASSERT_EQ(workers.size(), static_cast<size_t>(kWorkers));
      const pid_t victim = workers[random() % workers.size()];
      ASSERT_EQ(::kill(victim, SIGKILL), 0);
      ASSERT_TRUE(host_->WaitForLog("worker " + std::to_string(victim) + " killed by signal 9"));
      // The supervisor starts a replacement at once; the streams go on against the survivor.
      const pid_t replacement = Replacement(workers, victim);
      ASSERT_GT(replacement, 0) << "no replacement for worker " << victim;
      ASSERT_TRUE(host_->WaitForLog("[" + std::to_string(replacement) + "]: worker ready"));
      stream.WaitForMoreAnswers(1);
    }
    // Between kills nothing writes: the files hold what the last finished or cut-off set left.
    EXPECT_EQ(StateProblem(state_.root()), "");
    const Json::Value set = CallOnce("set", "&enable=false");
    ASSERT_TRUE(set["success"].asBool()) << set.toStyledString();
    EXPECT_EQ(TemporaryFiles(state_.root()), std::vector<std::string>());
    const Json::Value get = CallOnce("get", "");
    ASSERT_TRUE(get["success"].asBool()) << get.toStyledString();
    EXPECT_EQ(get["data"]["enable"], false);
    ++survived;
  }
  RecordProperty("kills_survived", survived);
  std::printf("%d kills survived\n", survived);
}

}  // namespace
