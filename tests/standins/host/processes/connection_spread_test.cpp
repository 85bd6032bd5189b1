// New connections spread over the workers, and a worker at its cap closes no connection to make
// room while others have room: idle keep-alive connections, opened in two waves with the first
// idle long enough to be closable between them, end up each worker's share (within a factor of
// two), and none is closed before its idle time.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/standins/host/support/host_process.h"
#include "tests/standins/host/support/raw_http.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWorkers = 15;
constexpr int kConnectionsPerWave = 1500;
constexpr int kShare = 2 * kConnectionsPerWave / kWorkers;
// Room for three shares: a worker that took more would have to close idle connections, though the
// others have room for all.
constexpr int kCap = 3 * kShare;
const std::string kRequest =
    "GET /webapi/entry.cgi?api=Test.Host&version=1&method=echo&value=1 HTTP/1.1\r\n" +
    std::string(kOwnHost) + "\r\n";

// The sockets a process holds.
int SocketsOf(pid_t pid) {
  const std::string directory = "/proc/" + std::to_string(pid) + "/fd";
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return -1;
  int sockets = 0;
  while (dirent* entry = readdir(listing)) {
    char target[64] = {};
    const std::string link = directory + "/" + entry->d_name;
    if (readlink(link.c_str(), target, sizeof(target) - 1) > 0 &&
        std::string(target).compare(0, 7, "socket:") == 0) {
      ++sockets;
    }
  }
  closedir(listing);
  return sockets;
}

// Whether answer holds one whole answer: its head and as many body bytes as it announces.
bool WholeAnswer(const std::string& answer) {
  const size_t head_end = answer.find("\r\n\r\n");
  if (head_end == std::string::npos) return false;
  const size_t length_at = answer.find("Content-Length: ");
  if (length_at == std::string::npos || length_at > head_end) return false;
  const size_t length = std::strtoul(answer.c_str() + length_at + 16, nullptr, 10);
  return answer.size() >= head_end + 4 + length;
}

// Opens count connections, sends one request on each and reads its answer, waiting (bounded) for
// each; the connections stay open, idle. Empty when one failed or was not answered.
std::vector<int> OpenIdleConnections(int port, int count) {
  const std::string request = ForPort(kRequest, port);
  std::vector<int> connections;
  std::vector<pollfd> waits;
  connections.reserve(static_cast<size_t>(count));
  waits.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const int fd = ConnectTo(port);
    if (fd < 0 || send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                      static_cast<ssize_t>(request.size())) {
      return {};
    }
    connections.push_back(fd);
    waits.push_back({fd, POLLIN, 0});
  }
  std::vector<std::string> answers(connections.size());
  size_t answered = 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  while (answered < connections.size() && Clock::now() < deadline) {
    if (poll(waits.data(), waits.size(), 1000) < 0) return {};
    for (size_t i = 0; i < waits.size(); ++i) {
      if (waits[i].fd < 0 || waits[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(waits[i].fd, buffer, sizeof(buffer));
      if (got <= 0) return {};  // closed before its answer
      answers[i].append(buffer, static_cast<size_t>(got));
      if (WholeAnswer(answers[i])) {
        waits[i].fd = -1;  // poll skips it from now on
        ++answered;
      }
    }
  }
  if (answered < connections.size()) return {};
  return connections;
}

// How many of the connections the server has closed (each then reads as readable: end of file).
int ClosedOf(const std::vector<int>& connections) {
  std::vector<pollfd> waits;
  waits.reserve(connections.size());
  for (int fd : connections) waits.push_back({fd, POLLIN | POLLRDHUP, 0});
  if (poll(waits.data(), waits.size(), 0) < 0) return -1;
  return static_cast<int>(std::count_if(waits.begin(), waits.end(),
                                        [](const pollfd& wait) { return wait.revents != 0; }));
}

TEST(ConnectionSpreadTest, IdleConnectionsSpreadOverTheWorkersAndNoneIsClosedToMakeRoom) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  limit.rlim_cur = limit.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  ASSERT_GE(limit.rlim_cur, static_cast<rlim_t>(2 * kConnectionsPerWave + 100))
      << "the test holds every connection open at once";

  // The request deadline times the pause between the waves; the idle time is far beyond the test.
  HostProcess host({"--module", TEST_MODULE_PATH, "--workers", std::to_string(kWorkers),
                    "--max-connections", std::to_string(kCap), "--backlog", "4096",
                    "--read-timeout-ms", "1200", "--keep-alive-ms", "600000"});
  const std::vector<pid_t> workers = host.Workers();
  ASSERT_EQ(workers.size(), static_cast<size_t>(kWorkers));
  std::map<pid_t, int> before;
  for (pid_t worker : workers) before[worker] = SocketsOf(worker);

  std::vector<int> first = OpenIdleConnections(host.port(), kConnectionsPerWave);
  ASSERT_EQ(first.size(), static_cast<size_t>(kConnectionsPerWave));
  // A request that never ends is answered 408 once its deadline is over: by then the first wave
  // has been idle longer than any connection a full worker would close to make room.
  const int unfinished = ConnectTo(host.port());
  ASSERT_GE(unfinished, 0);
  ASSERT_EQ(send(unfinished, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL), 16);
  EXPECT_EQ(StatusOf(ReadUntilClosed(unfinished)), 408);
  close(unfinished);
  std::vector<int> second = OpenIdleConnections(host.port(), kConnectionsPerWave);
  ASSERT_EQ(second.size(), static_cast<size_t>(kConnectionsPerWave));

  EXPECT_EQ(ClosedOf(first), 0);
  EXPECT_EQ(ClosedOf(second), 0);
  int total = 0;
  int busiest = 0;
  std::string spread;
  for (pid_t worker : workers) {
    const int held = SocketsOf(worker) - before[worker];
    total += held;
    busiest = std::max(busiest, held);
    spread += " " + std::to_string(held);
  }
  EXPECT_EQ(total, 2 * kConnectionsPerWave) << spread;
  EXPECT_LE(busiest, 2 * kShare) << "connections per worker:" << spread;
  for (int fd : first) close(fd);
  for (int fd : second) close(fd);
}

}  // namespace
