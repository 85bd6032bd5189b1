// The link between one client host and the appliance's bridge, with faults the test sets while it
// runs: a delay with jitter each way, a loss rate each way, and a partition that drops everything
// until it is healed.
//
// The wire is a tap device on each side joined by wirefilter, which delays each frame (keeping
// their order) and so stands in for the kernel's netem, which this kernel lacks: the client's tap
// ("wire") belongs to a vde_switch hub in the client's namespace, the appliance's ("wire-N", a port
// of its bridge) to wirefilter, which plugs into the hub. Loss and the partition are nftables
// rules at each tap's ingress, so a frame is lost on the wire, never refused to its sender, and
// segmentation offload is off on every device, so a lost frame is one frame. Both sides hold
// static neighbour entries, so no partition lets them expire, and no device has an IPv6 address,
// so the only frames on the wire are those of the test's own connections.
#pragma once

#include <chrono>
#include <memory>
#include <string>

class ConsoleProgram;
class NetworkNamespace;

class FaultyLink {
 public:
  static constexpr int kDefaultDelayMilliseconds = 50;
  static constexpr int kDefaultJitterMilliseconds = 10;

  // Joins the client host with that number (1, 2, ...), whose namespace is client, to the
  // appliance's bridge in the test's own namespace, with the default delay and no loss. Throws
  // std::runtime_error when a part does not start. Needs root.
  FaultyLink(const NetworkNamespace& client, int number);
  // Takes the wire down: its programs end and their taps go with them.
  ~FaultyLink();
  FaultyLink(const FaultyLink&) = delete;
  FaultyLink& operator=(const FaultyLink&) = delete;

  // Each frame waits milliseconds ± jitter (uniform) in each direction, from the next frame on;
  // no frame overtakes one sent before it, whatever their delays.
  void SetDelay(int milliseconds, int jitterMilliseconds);
  // Drops that share of the frames in each direction (0 to 100, two decimals).
  void SetLoss(double percent);
  // Drops every frame in both directions until Heal(); the loss rate applies again after it. TCP
  // sends again at its next retransmission after the heal, and it backs off while the partition
  // lasts: a connection may take about as long again as the partition did to resume.
  void StartPartition();
  void Heal();

  // The frames dropped so far by loss and partitions, both directions together.
  long long DroppedFrames() const;
  // How long a TCP handshake from the client to the appliance takes (to a port where nothing
  // listens, so the appliance's reset answers it): a round trip, at least twice the delay less
  // the jitter, more when a frame was lost. Throws std::runtime_error when no answer comes within
  // ten seconds (as in a partition).
  std::chrono::milliseconds RoundTrip() const;

 private:
  // Ends the wire's programs and removes what the link made in the appliance's namespace.
  void TakeDown();
  // Rewrites both ingress chains in one nftables transaction each.
  void ApplyDrops();

  const NetworkNamespace& client_;
  const int number_;
  const std::string applianceTap_;
  const std::string applianceTable_;
  std::string socketDirectory_;  // the hub's, for wirefilter to plug into
  std::unique_ptr<ConsoleProgram> hub_;
  std::unique_ptr<ConsoleProgram> filter_;
  int lossPerTenThousand_ = 0;
  bool partitioned_ = false;
};
