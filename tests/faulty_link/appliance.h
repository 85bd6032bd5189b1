// The test bed's appliance, in the test process's own namespaces: its bridge, which carries its
// link address and the appliance's end of each client's link; a prepared state; webapi-host serving
// the module on loopback; and Debian's rsync daemon on the link address, both plain (as
// run-appliance --plain-network-pushes puts it) and through its TLS way in, with the sync server
// switched on.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "tests/faulty_link/appliance_daemon.h"
#include "tests/support/temporary_appliance.h"

class HostProcess;
class PidsCgroup;

class Appliance {
 public:
  struct Options {
    // scripts/prepare-state's, after the allow list of the test bed's network.
    std::vector<std::string> prepareOptions;
    // rsyncd-watch's and the TLS way in's bound, as scripts/run-appliance --client-silence gives
    // it.
    int clientSilenceSeconds = 60;
    // The pids group the daemon runs in; none by default.
    const PidsCgroup* daemonGroup = nullptr;
  };

  // Throws std::runtime_error when a part does not start. Needs root, in namespaces of the
  // test's own (EnterPrivateNamespaces).
  explicit Appliance(const Options& options);
  ~Appliance();
  Appliance(const Appliance&) = delete;
  Appliance& operator=(const Appliance&) = delete;

  const TemporaryAppliance& state() const { return *state_; }
  ApplianceDaemon& daemon() { return *daemon_; }
  // Where the pushes land with the default service map: the sync folder of the volume.
  std::string Volume() const { return state_->root() + "/share/DataVol1/mvx"; }

  // The answer to a call of QUAV.MVX.Server (parameters as "&name=value..."), parsed; asked on
  // loopback, so the link's faults never touch it.
  Json::Value Call(const std::string& method, const std::string& parameters = "") const;
  // What get answers in "status"; "601" and the like for an error, "" when it has none.
  std::string Status() const;
  // Whether set with that value answers success.
  bool Switch(bool on) const;

 private:
  // The bridge exists before the daemon binds its address and goes after everything else.
  struct Bridge {
    Bridge();
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;
  };

  Bridge bridge_;
  std::unique_ptr<TemporaryAppliance> state_;
  std::unique_ptr<HostProcess> host_;
  std::unique_ptr<ApplianceDaemon> daemon_;
};
