// The relay passes workers' lines on whole, however the pipe splits them.
#include "host/server/log_relay.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace webapi_host {
namespace {

// Needs a non-blocking descriptor: the loop ends when read fails because the pipe is drained. With
// the write end still open, a blocking pipe would hang here.
std::string ReadAvailable(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t count;
  while ((count = read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, count);
  return text;
}

TEST(LogRelayTest, WritesOnlyWholeLinesAndTheRestAtTheEnd) {
  int worker[2];
  int output[2];
  ASSERT_EQ(pipe2(worker, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(output, O_CLOEXEC | O_NONBLOCK), 0);
  LogRelay relay;
  relay.Add(worker[0]);
  // The 20 bytes are a full line of 11 and a fragment of 9. Only the line may leave at the first
  // flush, while "second ha" has to stay in the relay.
  ASSERT_EQ(write(worker[1], "first line\nsecond ha", 20), 20);
  relay.Relay(worker[0]);
  relay.Flush(output[1]);
  EXPECT_EQ(ReadAvailable(output[0]), "first line\n");
  // The first three bytes complete the held fragment, so "second half\n" leaves in one piece and
  // "unfinished" becomes the new remainder.
  ASSERT_EQ(write(worker[1], "lf\nunfinished", 13), 13);
  relay.Relay(worker[0]);
  relay.Flush(output[1]);
  EXPECT_EQ(ReadAvailable(output[0]), "second half\n");
  // Closing the only write end gives the relay an end of file. What it still holds must then come
  // out with a newline added, and the relay must have no pipe left.
  close(worker[1]);
  relay.Relay(worker[0]);
  relay.Flush(output[1]);
  EXPECT_EQ(ReadAvailable(output[0]), "unfinished\n");
  EXPECT_TRUE(relay.empty());
  close(output[0]);
  close(output[1]);
}

TEST(LogRelayTest, LinesOfSeveralWorkersLeaveWholeAndUnmixed) {
  int first[2];
  int second[2];
  int output[2];
  ASSERT_EQ(pipe2(first, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(second, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(output, O_CLOEXEC | O_NONBLOCK), 0);
  LogRelay relay;
  relay.Add(first[0]);
  relay.Add(second[0]);
  // The first worker's "tw" is still open when the second worker's line arrives. A buffer shared
  // by both would put out "twthree", so this passes only if each pipe's fragment is kept apart.
  ASSERT_EQ(write(first[1], "one\ntw", 6), 6);
  ASSERT_EQ(write(second[1], "three\n", 6), 6);
  relay.Relay(first[0]);
  relay.Relay(second[0]);
  relay.Flush(output[1]);
  EXPECT_EQ(ReadAvailable(output[0]), "one\nthree\n");
  // The rest of the first worker's line joins its own fragment, although another worker's line
  // went out in between.
  ASSERT_EQ(write(first[1], "o\n", 2), 2);
  relay.Relay(first[0]);
  relay.Flush(output[1]);
  EXPECT_EQ(ReadAvailable(output[0]), "two\n");
  for (int fd : {first[1], second[1], output[0], output[1]}) close(fd);
}

// Writers must find nobody waiting on their pipe for a moment after each pass that passed lines on,
// and the pipe must be waited on again once the moment is over; a pass with nothing keeps waiting.
TEST(LogRelayTest, RestsOnlyAfterAFlushThatPassedLinesOn) {
  int worker[2];
  int output[2];
  ASSERT_EQ(pipe2(worker, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(output, O_CLOEXEC | O_NONBLOCK), 0);
  LogRelay relay;
  relay.Add(worker[0]);
  const std::vector<int> pipe_only{worker[0]};

  auto before = LogRelay::Clock::now();
  // Nothing was relayed yet, so this flush must start no rest: the pipe stays in the wait list and
  // -1 reports that no rest is running.
  relay.Flush(output[1]);
  EXPECT_EQ(relay.fds_to_wait_on(before), pipe_only);
  EXPECT_EQ(relay.rest_left_ms(before), -1);

  ASSERT_EQ(write(worker[1], "a line\n", 7), 7);
  relay.Relay(worker[0]);
  // The rest begins somewhere between the two clock readings around the flush. At the earlier one
  // it cannot be over yet, and one kBatchTime past the later one it must be, so the test checks
  // both sides without sleeping.
  before = LogRelay::Clock::now();
  relay.Flush(output[1]);
  auto after = LogRelay::Clock::now();
  EXPECT_EQ(ReadAvailable(output[0]), "a line\n");
  EXPECT_TRUE(relay.fds_to_wait_on(before).empty());
  EXPECT_GE(relay.rest_left_ms(before), 1);
  EXPECT_EQ(relay.fds_to_wait_on(after + LogRelay::kBatchTime), pipe_only);
  EXPECT_EQ(relay.rest_left_ms(after + LogRelay::kBatchTime), -1);
  for (int fd : {worker[1], output[0], output[1]}) close(fd);
}

}  // namespace
}  // namespace webapi_host
