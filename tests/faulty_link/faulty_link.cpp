// Building the wire of one client host, and changing its faults: wirefilter's console for the
// delay, one nftables chain at each tap's ingress for loss and partitions.
#include "tests/faulty_link/faulty_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "tests/faulty_link/console_program.h"
#include "tests/faulty_link/link_network.h"
#include "tests/faulty_link/network_namespace.h"
#include "tests/support/child_process.h"

namespace {

// The client's tap, in the client's namespace.
constexpr char kClientTap[] = "wire";
constexpr char kClientTable[] = "faulty_link";
// A port of the appliance's where nothing listens: its reset answers a handshake at once.
constexpr uint16_t kClosedPort = 9;
// Longer than any delay a test sets, with a lost handshake frame sent again (after a second).
constexpr time_t kHandshakeBoundSeconds = 10;

std::string DelayText(int milliseconds, int jitterMilliseconds) {
  return std::to_string(milliseconds) +
         (jitterMilliseconds > 0 ? "+" + std::to_string(jitterMilliseconds) : std::string());
}

// The words of an nftables transaction that declares a table with its drop counter and one chain
// at a device's ingress.
std::vector<std::string> DeclareIngressTable(const std::string& table, const std::string& chain,
                                             const std::string& device) {
  return {"nft", "add table netdev " + table + "; add counter netdev " + table +
                     " dropped; add chain netdev " + table + " " + chain +
                     " { type filter hook ingress device \"" + device +
                     "\" priority 0; policy accept; }"};
}

long long CounterPackets(const std::vector<std::string>& listing) {
  CapturedRun run = RunCapturingOutput(listing, Captured::kStdoutAlone);
  const size_t at = run.output.find("packets ");
  char* end = nullptr;
  const long long packets =
      at == std::string::npos ? -1 : std::strtoll(run.output.c_str() + at + 8, &end, 10);
  if (run.exit_code != 0 || packets < 0 || *end != ' ') {
    throw std::runtime_error("cannot read the drop counter: " + run.output);
  }
  return packets;
}

}  // namespace

FaultyLink::FaultyLink(const NetworkNamespace& client, int number)
    : client_(client),
      number_(number),
      applianceTap_("wire-" + std::to_string(number)),
      applianceTable_("faulty_link_" + std::to_string(number)) {
  char directory[] = "/tmp/faulty-link-XXXXXX";
  if (mkdtemp(directory) == nullptr) throw std::runtime_error("mkdtemp failed");
  socketDirectory_ = directory;
  try {
    // The hub makes the client's tap, which goes when the hub ends.
    hub_ = std::make_unique<ConsoleProgram>(client_.Command(
        {"vde_switch", "--hub", "--tap", kClientTap, "--sock", socketDirectory_ + "/hub"}));
    const std::string clientAddress = ClientAddress(number_);
    client_.Run({"ip", "link", "set", "dev", kClientTap, "address", LinkLayerAddress(number_)});
    client_.Run({"ip", "address", "add", clientAddress + kLinkPrefixLength, "dev", kClientTap});
    client_.Run(OffloadOff(kClientTap));
    client_.Run(WithoutLinkLocalAddress(kClientTap));
    client_.Run({"ip", "link", "set", "dev", kClientTap, "up"});
    client_.Run({"ip", "neigh", "replace", kApplianceAddress, "lladdr", LinkLayerAddress(0), "dev",
                 kClientTap, "nud", "permanent"});
    client_.Run(DeclareIngressTable(kClientTable, "from_appliance", kClientTap));

    // wirefilter makes the appliance's tap and plugs it into the hub.
    filter_ = std::make_unique<ConsoleProgram>(std::vector<std::string>{
        "wirefilter", "-v", socketDirectory_ + "/hub:tap://" + applianceTap_, "-d",
        DelayText(kDefaultDelayMilliseconds, kDefaultJitterMilliseconds)});
    RunOrThrow({"ip", "link", "set", "dev", applianceTap_, "master", kApplianceBridge});
    RunOrThrow(OffloadOff(applianceTap_));
    RunOrThrow(WithoutLinkLocalAddress(applianceTap_));
    RunOrThrow({"ip", "link", "set", "dev", applianceTap_, "up"});
    RunOrThrow({"ip", "neigh", "replace", clientAddress, "lladdr", LinkLayerAddress(number_), "dev",
                kApplianceBridge, "nud", "permanent"});
    // The bridge sends the client's frames to its port alone, from the first one on.
    RunOrThrow({"bridge", "fdb", "replace", LinkLayerAddress(number_), "dev", applianceTap_,
                "master", "static"});
    RunOrThrow(DeclareIngressTable(applianceTable_, "from_client", applianceTap_));
  } catch (...) {
    TakeDown();
    throw;
  }
}

FaultyLink::~FaultyLink() {
  TakeDown();
}

void FaultyLink::TakeDown() {
  filter_.reset();
  hub_.reset();
  RunCapturingOutput({"nft", "delete table netdev " + applianceTable_});
  std::error_code ignored;
  std::filesystem::remove_all(socketDirectory_, ignored);
}

void FaultyLink::SetDelay(int milliseconds, int jitterMilliseconds) {
  filter_->Command("delay " + DelayText(milliseconds, jitterMilliseconds));
}

void FaultyLink::SetLoss(double percent) {
  if (!(percent >= 0 && percent <= 100)) throw std::invalid_argument("a loss from 0 to 100 %");
  lossPerTenThousand_ = static_cast<int>(std::lround(percent * 100));
  ApplyDrops();
}

void FaultyLink::StartPartition() {
  partitioned_ = true;
  ApplyDrops();
}

void FaultyLink::Heal() {
  partitioned_ = false;
  ApplyDrops();
}

void FaultyLink::ApplyDrops() {
  std::string rule;
  if (partitioned_) {
    rule = "counter name dropped drop";
  } else if (lossPerTenThousand_ > 0) {
    rule = "numgen random mod 10000 < " + std::to_string(lossPerTenThousand_) +
           " counter name dropped drop";
  }
  auto transaction = [&rule](const std::string& table, const std::string& chain) {
    std::string text = "flush chain netdev " + table + " " + chain;
    if (!rule.empty()) text += "; add rule netdev " + table + " " + chain + " " + rule;
    return std::vector<std::string>{"nft", text};
  };
  client_.Run(transaction(kClientTable, "from_appliance"));
  RunOrThrow(transaction(applianceTable_, "from_client"));
}

long long FaultyLink::DroppedFrames() const {
  return CounterPackets(client_.Command(
             {"nft", "list counter netdev " + std::string(kClientTable) + " dropped"})) +
         CounterPackets({"nft", "list counter netdev " + applianceTable_ + " dropped"});
}

std::chrono::milliseconds FaultyLink::RoundTrip() const {
  const int space = open(client_.path().c_str(), O_RDONLY | O_CLOEXEC);
  int result[2];
  if (space < 0 || pipe2(result, O_CLOEXEC) != 0) {
    if (space >= 0) close(space);
    throw std::runtime_error("cannot open the client's namespace");
  }
  // Only system calls in the child, which has one thread: it enters the client's namespace, times
  // the handshake and writes the milliseconds.
  const int status = RunInChild([space, &result] {
    if (setns(space, CLONE_NEWNET) != 0) return 1;
    const int socketFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // connect() gives up after this rather than after the kernel's two minutes of retries.
    const timeval bound{kHandshakeBoundSeconds, 0};
    setsockopt(socketFd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof(bound));
    sockaddr_in appliance{};
    appliance.sin_family = AF_INET;
    appliance.sin_port = htons(kClosedPort);
    inet_pton(AF_INET, kApplianceAddress, &appliance.sin_addr);
    const auto start = std::chrono::steady_clock::now();
    const int connected =
        connect(socketFd, reinterpret_cast<const sockaddr*>(&appliance), sizeof(appliance));
    const int error = errno;
    const int64_t taken = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
    if (connected == 0 || error != ECONNREFUSED) return 2;
    return write(result[1], &taken, sizeof(taken)) == sizeof(taken) ? 0 : 3;
  });
  close(space);
  close(result[1]);
  int64_t taken = -1;
  const bool readWhole = read(result[0], &taken, sizeof(taken)) == sizeof(taken);
  close(result[0]);
  if (status != 0 || !readWhole) {
    throw std::runtime_error("no reset from the appliance within " +
                             std::to_string(kHandshakeBoundSeconds) + " s (" +
                             std::to_string(status) + ")");
  }
  return std::chrono::milliseconds(taken);
}
