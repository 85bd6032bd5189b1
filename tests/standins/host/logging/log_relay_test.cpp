// The relay passes workers' lines on whole, however the pipe splits them.
#include "standins/host/logging/log_relay.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace webapi {
namespace {

// A relay with one worker's pipe, and the relay's output as a pipe the test reads without waiting.
class LogRelayTest : public ::testing::Test {
 protected:
  LogRelayTest() {
    AddWorker(worker_);
    EXPECT_EQ(pipe2(output_, O_CLOEXEC | O_NONBLOCK), 0);
  }
  ~LogRelayTest() override {
    for (int fd : writers_) close(fd);
    close(output_[0]);
    close(output_[1]);
  }

  // A further worker's pipe; the relay owns its read end.
  void AddWorker(int (&ends)[2]) {
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    relay_.Add(ends[0]);
    writers_.push_back(ends[1]);
  }
  void Write(int fd, const std::string& text) {
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The worker ends its pipe, as when it exits.
  void EndWorker() {
    close(worker_[1]);
    writers_.erase(std::find(writers_.begin(), writers_.end(), worker_[1]));
  }
  std::string Output() {
    std::string text;
    char buffer[4096];
    ssize_t count;
    while ((count = read(output_[0], buffer, sizeof(buffer))) > 0) text.append(buffer, count);
    return text;
  }

  LogRelay relay_;
  int worker_[2] = {-1, -1};
  int output_[2] = {-1, -1};
  std::vector<int> writers_;
};

TEST_F(LogRelayTest, WritesOnlyWholeLinesAndTheRestAtTheEnd) {
  Write(worker_[1], "first line\nsecond ha");
  relay_.Relay(worker_[0]);
  relay_.Flush(output_[1]);
  EXPECT_EQ(Output(), "first line\n");
  Write(worker_[1], "lf\nunfinished");
  relay_.Relay(worker_[0]);
  relay_.Flush(output_[1]);
  EXPECT_EQ(Output(), "second half\n");
  EndWorker();
  relay_.Relay(worker_[0]);
  relay_.Flush(output_[1]);
  EXPECT_EQ(Output(), "unfinished\n");
  EXPECT_TRUE(relay_.empty());
}

TEST_F(LogRelayTest, LinesOfSeveralWorkersLeaveWholeAndUnmixed) {
  int second[2];
  AddWorker(second);
  Write(worker_[1], "one\ntw");
  Write(second[1], "three\n");
  relay_.Relay(worker_[0]);
  relay_.Relay(second[0]);
  relay_.Flush(output_[1]);
  EXPECT_EQ(Output(), "one\nthree\n");
  Write(worker_[1], "o\n");
  relay_.Relay(worker_[0]);
  relay_.Flush(output_[1]);
  EXPECT_EQ(Output(), "two\n");
}

// Writers must find nobody waiting on their pipe for a moment after each pass that passed lines on,
// and the pipe must be waited on again once the moment is over; a pass with nothing keeps waiting.
TEST_F(LogRelayTest, RestsOnlyAfterAFlushThatPassedLinesOn) {
  const std::vector<int> pipe_only{worker_[0]};
  auto before = LogRelay::Clock::now();
  relay_.Flush(output_[1]);
  EXPECT_EQ(relay_.fds_to_wait_on(before), pipe_only);
  EXPECT_EQ(relay_.rest_left_ms(before), -1);

  Write(worker_[1], "a line\n");
  relay_.Relay(worker_[0]);
  before = LogRelay::Clock::now();
  relay_.Flush(output_[1]);
  auto after = LogRelay::Clock::now();
  EXPECT_EQ(Output(), "a line\n");
  EXPECT_TRUE(relay_.fds_to_wait_on(before).empty());
  EXPECT_GE(relay_.rest_left_ms(before), 1);
  EXPECT_EQ(relay_.fds_to_wait_on(after + LogRelay::kBatchTime), pipe_only);
  EXPECT_EQ(relay_.rest_left_ms(after + LogRelay::kBatchTime), -1);
}

}  // namespace
}  // namespace webapi
