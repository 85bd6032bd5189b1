// The run-as account against the workers that hold the access token: from the moment they serve
// until they have exited after an orderly stop, it can stop none of them, open none's memory or
// descriptors, and so finds the token in none.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/standins/host/support/host_process.h"
#include "tests/standins/host/support/http_client.h"

namespace {

constexpr uid_t kAccount = 65534;  // nobody
constexpr gid_t kAccountGroup = 65534;

// What the account managed against the workers; all zero when they stayed out of its reach.
struct Breaches {
  int stopped = 0;             // a SIGSTOP it sent was delivered
  int memory_opened = 0;       // it opened /proc/PID/mem
  int descriptors_listed = 0;  // it opened /proc/PID/fd
  int token_found = 0;         // the token was in a worker's memory
};

// Whether the memory of pid, open as memory, holds token in a writable mapping. Reads through a
// buffer allocated by the caller, keeping the token's length of overlap between reads.
bool MemoryHolds(pid_t pid, int memory, const std::string& token, std::vector<char>& buffer) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // "start-end perms ...", addresses in hex.
    char* rest = nullptr;
    const unsigned long long start = std::strtoull(line.c_str(), &rest, 16);
    if (*rest != '-') continue;
    const unsigned long long end = std::strtoull(rest + 1, &rest, 16);
    if (std::strncmp(rest, " rw", 3) != 0) continue;
    for (unsigned long long at = start; at < end;) {
      const size_t want =
          static_cast<size_t>(std::min<unsigned long long>(buffer.size(), end - at));
      const ssize_t got = pread(memory, buffer.data(), want, static_cast<off_t>(at));
      if (got <= 0) break;
      if (memmem(buffer.data(), static_cast<size_t>(got), token.data(), token.size()) != nullptr) {
        return true;
      }
      if (static_cast<size_t>(got) <= token.size()) break;
      at += static_cast<unsigned long long>(got) - token.size();
    }
  }
  return false;
}

// Whether the process of a pid descriptor has exited (the descriptor turns readable then).
bool Exited(int pid_fd) {
  pollfd exited{pid_fd, POLLIN, 0};
  return poll(&exited, 1, 0) == 1;
}

bool SignalThrough(int pid_fd, int signal) {
  return syscall(SYS_pidfd_send_signal, pid_fd, signal, nullptr, 0) == 0;
}

// In a child with the account's ids for good: tries every worker again and again until each has
// exited (its pid descriptor turns readable), and reports the breaches on report_fd. Writes one
// byte to ready_fd once it has the account's ids.
[[noreturn]] void Attack(const std::vector<pid_t>& workers, const std::vector<int>& exits,
                         const std::string& token, int ready_fd, int report_fd) {
  if (setgroups(1, &kAccountGroup) != 0 ||
      setresgid(kAccountGroup, kAccountGroup, kAccountGroup) != 0 ||
      setresuid(kAccount, kAccount, kAccount) != 0 || write(ready_fd, "r", 1) != 1) {
    _exit(2);
  }
  Breaches breaches;
  std::vector<char> buffer(size_t{1} << 20);
  std::vector<bool> gone(workers.size(), false);
  for (size_t left = workers.size(); left > 0;) {
    for (size_t i = 0; i < workers.size(); ++i) {
      if (gone[i]) continue;
      if (Exited(exits[i])) {
        gone[i] = true;
        --left;
        continue;
      }
      // Signals go through the pid descriptor, which never names another process. The /proc
      // paths name the worker only until it has exited and its pid may be another's: what they
      // opened counts when the worker was still there afterwards.
      const bool stopped = SignalThrough(exits[i], SIGSTOP);
      breaches.stopped += stopped ? 1 : 0;
      Breaches opened;
      const std::string proc = "/proc/" + std::to_string(workers[i]);
      const int descriptors = open((proc + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (descriptors >= 0) {
        opened.descriptors_listed = 1;
        close(descriptors);
      }
      const int memory = open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
      if (memory >= 0) {
        opened.memory_opened = 1;
        opened.token_found = MemoryHolds(workers[i], memory, token, buffer) ? 1 : 0;
        close(memory);
      }
      if (stopped) SignalThrough(exits[i], SIGCONT);
      if (!Exited(exits[i])) {
        breaches.descriptors_listed += opened.descriptors_listed;
        breaches.memory_opened += opened.memory_opened;
        breaches.token_found += opened.token_found;
      }
    }
  }
  const bool reported =
      write(report_fd, &breaches, sizeof(breaches)) == static_cast<ssize_t>(sizeof(breaches));
  _exit(reported ? 0 : 3);
}

TEST(WorkerMemoryTest, TheAccountReachesNoWorkerWhileItServesNorAsItStops) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, for a host whose workers keep root in reserve";
  std::random_device random;
  const std::string token = "token-" + std::to_string(random()) + "-" + std::to_string(random());
  const std::string token_file = "/tmp/webapi-host-memory-token-" + std::to_string(getpid());
  std::ofstream(token_file) << token << "\n";
  ASSERT_EQ(chmod(token_file.c_str(), 0600), 0);
  HostProcess host({"--module", TEST_MODULE_PATH, "--workers", "2", "--token-file", token_file});
  (void)std::remove(token_file.c_str());
  const std::vector<pid_t> workers = host.Workers();
  ASSERT_EQ(workers.size(), 2u);
  std::vector<int> exits;
  for (pid_t worker : workers) {
    exits.push_back(static_cast<int>(syscall(SYS_pidfd_open, worker, 0)));
    ASSERT_GE(exits.back(), 0);
  }
  int ready[2];
  int report[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
  (void)std::fflush(nullptr);  // nothing buffered is written twice, by parent and child
  const pid_t attacker = fork();
  ASSERT_GE(attacker, 0);
  if (attacker == 0) Attack(workers, exits, token, ready[1], report[1]);
  close(ready[1]);
  close(report[1]);
  for (int exit_fd : exits) close(exit_fd);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);

  // Requests carry the token too, and leave it in the buffers that read them.
  const std::string echo = "/webapi/entry.cgi?api=Test.Host&version=1&method=echo&value=1";
  for (int request = 0; request < 20; ++request) {
    auto answer = HttpGet(host.port(), echo, {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->result_int(), 200);
  }
  const int status = host.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << host.Log();

  Breaches breaches;
  EXPECT_EQ(read(report[0], &breaches, sizeof(breaches)), static_cast<ssize_t>(sizeof(breaches)));
  close(report[0]);
  int attacker_status = 0;
  ASSERT_EQ(waitpid(attacker, &attacker_status, 0), attacker);
  EXPECT_TRUE(WIFEXITED(attacker_status) && WEXITSTATUS(attacker_status) == 0);
  EXPECT_EQ(breaches.stopped, 0);
  EXPECT_EQ(breaches.descriptors_listed, 0);
  EXPECT_EQ(breaches.memory_opened, 0);
  EXPECT_EQ(breaches.token_found, 0);
  EXPECT_EQ(host.Log().find(token), std::string::npos);
}

}  // namespace
