// Starting the daemon on the link address, and knowing when it listens there.
#include "tests/faulty_link/appliance_daemon.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <vector>

#include "tests/faulty_link/network_namespace.h"
#include "tests/faulty_link/pids_cgroup.h"
#include "tests/rsync_push/connection_slots.h"
#include "tests/support/child_process.h"
#include "tests/support/program_command.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kBound{120};

bool Accepts(const std::string& address, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<uint16_t>(port));
  const bool accepted = fd >= 0 && inet_pton(AF_INET, address.c_str(), &where.sin_addr) == 1 &&
                        connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) == 0;
  if (fd >= 0) close(fd);
  return accepted;
}

// Returns once the program accepts connections on the address and port; throws when it ends first.
void WaitUntilAccepting(SpawnedProgram& program, const std::string& name,
                        const std::string& address, int port) {
  const auto until = Clock::now() + kBound;
  while (!Accepts(address, port)) {
    if (!program.Alive()) {
      program.Wait();  // what it said before it ended
      throw std::runtime_error(name + " did not start: " + program.output());
    }
    if (Clock::now() > until) throw std::runtime_error(name + " did not start listening");
    sched_yield();
  }
}

}  // namespace

ApplianceDaemon::ApplianceDaemon(const std::string& stateRoot, const std::string& address,
                                 int clientSilenceSeconds, const PidsCgroup* group)
    : lockFile_(stateRoot + "/var/run/rsyncd.lock") {
  // In the test's own network namespace, the table goes with it.
  RunOrThrow({"nft", "-f", stateRoot + "/etc/rsyncd-connections.nft"});
  // In a session of its own, so that its connection processes, which outlive it, are its group.
  SpawnedProgram::Options options;
  options.newSession = true;
  daemon_ = std::make_unique<SpawnedProgram>(
      std::vector<std::string>{"setpriv", "--pdeathsig", "TERM", "rsync", "--daemon", "--no-detach",
                               "--address=" + address, "--port=" + std::to_string(kPort),
                               "--config=" + stateRoot + "/etc/rsyncd.conf"},
      options);
  // Before it listens, so before its first connection process.
  if (group != nullptr) group->Join(daemon_->pid());
  // The daemon writes its pid file and first log line just before it binds its port, so no file
  // says when it listens: a connection refused in that moment is tried again at once.
  WaitUntilAccepting(*daemon_, "the rsync daemon", address, kPort);
  std::vector<std::string> watcher{"setpriv", "--pdeathsig", "TERM"};
  for (const std::string& word : ProgramCommand(
           {RSYNCD_WATCH_PATH, std::to_string(pid()), std::to_string(clientSilenceSeconds)})) {
    watcher.push_back(word);
  }
  watcher_ = std::make_unique<SpawnedProgram>(watcher);
  // Its sessions are its children, in its group.
  tls_ = std::make_unique<SpawnedProgram>(
      std::vector<std::string>{"setpriv", "--pdeathsig", "TERM", "stunnel",
                               stateRoot + "/etc/stunnel.conf"},
      options);
  WaitUntilAccepting(*tls_, "stunnel", address, kTlsPort);
}

ApplianceDaemon::~ApplianceDaemon() {
  // A transfer cut off by a partition, or whose client was stopped, would hold its slot, the
  // state's directories and the namespace for as long as TCP keeps trying.
  if (tls_ && tls_->Running()) kill(-tls_->pid(), SIGKILL);
  if (tls_) tls_->Stop(SIGKILL);
  if (daemon_->Running()) kill(-daemon_->pid(), SIGKILL);
  daemon_->Stop(SIGKILL);
  watcher_->Stop(SIGTERM);
  ::WaitUntilNoConnection(lockFile_);
}

pid_t ApplianceDaemon::pid() const {
  return daemon_->pid();
}

bool ApplianceDaemon::Alive() const {
  return daemon_->Alive();
}

bool ApplianceDaemon::WaitUntilNoConnection() const {
  return ::WaitUntilNoConnection(lockFile_);
}

bool ApplianceDaemon::WatcherSays(const std::string& text) {
  return watcher_->WaitForOutput(text);
}
