// The main job for one test: a prepared appliance state, webapi-host serving the module on it and
// Debian's rsync daemon on its configuration, in namespaces of the test's own, with the sync server
// switched on.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "tests/rsync_push/rsync_daemon.h"
#include "tests/standins/host/support/host_process.h"
#include "tests/support/temporary_appliance.h"

class SyncTarget {
 public:
  // Throws std::runtime_error when a part does not start. Needs root. The options are
  // scripts/prepare-state's.
  explicit SyncTarget(const std::vector<std::string>& prepareOptions = {},
                      std::chrono::milliseconds clientSilence = RsyncDaemon::kClientSilence);

  const TemporaryAppliance& state() const { return state_; }
  const RsyncDaemon& daemon() const { return *daemon_; }
  RsyncDaemon& daemon() { return *daemon_; }
  // Where the pushes land with the default service map: the sync folder of the volume.
  std::string Volume() const { return state_.root() + "/share/DataVol1/mvx"; }

  // The answer to a call of QUAV.MVX.Server (parameters as "&name=value..."), parsed.
  Json::Value Call(const std::string& method, const std::string& parameters = "") const;
  // What get answers in "status"; "601" and the like for an error, "" when it has none.
  std::string Status() const;
  // Whether set with that value answers success.
  bool Switch(bool on) const;

 private:
  TemporaryAppliance state_;
  std::unique_ptr<HostProcess> host_;
  std::unique_ptr<RsyncDaemon> daemon_;
};

struct AccountIds {
  uid_t uid;
  gid_t gid;
};

// The ids of the sync service's data account, which scripts/prepare-state made. Throws
// std::runtime_error when there is none.
AccountIds DataAccount();
