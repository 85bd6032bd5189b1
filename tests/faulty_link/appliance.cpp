// Starting the appliance's parts as scripts/run-appliance starts them, on the test bed's network.
#include "tests/faulty_link/appliance.h"

#include <stdexcept>

#include "tests/faulty_link/link_network.h"
#include "tests/faulty_link/network_namespace.h"
#include "tests/rsync_push/sync_server_api.h"
#include "tests/standins/host/support/host_process.h"
#include "tests/support/child_process.h"

Appliance::Bridge::Bridge() {
  // A fixed link-layer address, which a bridge otherwise takes from its ports as they come, so
  // that the clients' static entries stay right.
  RunOrThrow(
      {"ip", "link", "add", kApplianceBridge, "address", LinkLayerAddress(0), "type", "bridge"});
  try {
    RunOrThrow({"ip", "address", "add", std::string(kApplianceAddress) + kLinkPrefixLength, "dev",
                kApplianceBridge});
    RunOrThrow(OffloadOff(kApplianceBridge));
    RunOrThrow(WithoutLinkLocalAddress(kApplianceBridge));
    RunOrThrow({"ip", "link", "set", "dev", kApplianceBridge, "up"});
  } catch (...) {
    RunCapturingOutput({"ip", "link", "delete", kApplianceBridge});
    throw;
  }
}

Appliance::Bridge::~Bridge() {
  RunCapturingOutput({"ip", "link", "delete", kApplianceBridge});
}

Appliance::Appliance(const Options& options) {
  std::vector<std::string> prepareOptions{
      "--rsync-allow",   kLinkNetwork,       "--tls-address",
      kApplianceAddress, "--client-silence", std::to_string(options.clientSilenceSeconds)};
  prepareOptions.insert(prepareOptions.end(), options.prepareOptions.begin(),
                        options.prepareOptions.end());
  state_ = std::make_unique<TemporaryAppliance>(TemporaryAppliance::Contents::kPreparedByScript,
                                                prepareOptions);
  // As scripts/run-appliance starts them: the appliance's check of the tree, the host, then the
  // daemon.
  state_->CheckTree();
  std::vector<std::string> wrapper{"setpriv", "--pdeathsig", "TERM"};
  for (const std::string& word : state_->Environment()) wrapper.push_back(word);
  host_ = std::make_unique<HostProcess>(
      std::vector<std::string>{"--module", MVX_MODULE_PATH, "--workers", "2"}, wrapper);
  daemon_ = std::make_unique<ApplianceDaemon>(state_->root(), kApplianceAddress,
                                              options.clientSilenceSeconds, options.daemonGroup);
  if (!Switch(true)) throw std::runtime_error("switching the sync server on failed");
}

Appliance::~Appliance() = default;

Json::Value Appliance::Call(const std::string& method, const std::string& parameters) const {
  return CallSyncServer(host_->port(), method, parameters);
}

std::string Appliance::Status() const {
  return SyncServerStatus(host_->port());
}

bool Appliance::Switch(bool on) const {
  return SwitchSyncServer(host_->port(), on);
}
