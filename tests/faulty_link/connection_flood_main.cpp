// connection-flood ADDRESS PORT MODULE: a client that opens connections to an rsync daemon as fast
// as it can, names the module on each and never authenticates, holding every connection it gets.
// It says "refused after holding N" at the first connection that is refused once it holds some.
// When its standard input gives a line (or ends), it stops opening and says "held N, refused M:
// stopped"; it still holds them, so that floods stopped one after another are counted together,
// until its input ends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 32;

struct Flood {
  sockaddr_in where{};
  std::string greeting;
  std::atomic<bool> stop{false};
  std::atomic<long> held{0};
  std::atomic<long> refused{0};
  std::atomic<bool> toldRefusal{false};
  std::mutex heldLock;
  std::vector<int> heldSockets;
};

void Open(Flood& flood) {
  while (!flood.stop.load()) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;  // out of descriptors: what it holds stays held
    if (connect(fd, reinterpret_cast<const sockaddr*>(&flood.where), sizeof(flood.where)) != 0) {
      close(fd);
      ++flood.refused;
      if (flood.held.load() > 0 && !flood.toldRefusal.exchange(true)) {
        (void)std::printf("refused after holding %ld\n", flood.held.load());
        (void)std::fflush(stdout);
      }
      continue;
    }
    // The greeting and the module's name: the daemon then asks for the password, and waits.
    if (send(fd, flood.greeting.data(), flood.greeting.size(), MSG_NOSIGNAL) < 0) {
      close(fd);
      continue;
    }
    ++flood.held;
    std::lock_guard<std::mutex> guard(flood.heldLock);
    flood.heldSockets.push_back(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    (void)std::fprintf(stderr, "usage: connection-flood ADDRESS PORT MODULE\n");
    return 2;
  }
  char* end = nullptr;
  const long port = std::strtol(argv[2], &end, 10);
  if (end == argv[2] || *end != '\0' || port < 1 || port > 65535) {
    (void)std::fprintf(stderr, "connection-flood: not a port: %s\n", argv[2]);
    return 2;
  }
  Flood flood;
  flood.where.sin_family = AF_INET;
  flood.where.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, argv[1], &flood.where.sin_addr) != 1) {
    (void)std::fprintf(stderr, "connection-flood: not an IPv4 address: %s\n", argv[1]);
    return 2;
  }
  flood.greeting = std::string("@RSYNCD: 31.0\n") + argv[3] + "\n";
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    (void)setrlimit(RLIMIT_NOFILE, &files);  // without it, it floods with fewer
  }
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int i = 0; i < kThreads; ++i) threads.emplace_back(Open, std::ref(flood));
  char byte = 0;
  while (read(STDIN_FILENO, &byte, 1) > 0 && byte != '\n') {
  }
  flood.stop = true;
  for (std::thread& thread : threads) thread.join();
  (void)std::printf("held %ld, refused %ld: stopped\n", flood.held.load(), flood.refused.load());
  (void)std::fflush(stdout);
  while (byte == '\n' && read(STDIN_FILENO, &byte, 1) > 0) {
  }
  for (const int fd : flood.heldSockets) close(fd);
  return 0;
}
