// Starting the main job for a test and talking to its web API.
#include "tests/rsync_push/sync_target.h"

#include <pwd.h>

#include <stdexcept>
#include <vector>

#include "tests/rsync_push/sync_server_api.h"

SyncTarget::SyncTarget(const std::vector<std::string>& prepareOptions,
                       std::chrono::milliseconds clientSilence)
    : state_(TemporaryAppliance::Contents::kPreparedByScript, prepareOptions) {
  // As scripts/run-appliance starts them: the appliance's check of the tree, the host, then the
  // daemon.
  state_.CheckTree();
  host_ = std::make_unique<HostProcess>(
      std::vector<std::string>{"--module", MVX_MODULE_PATH, "--workers", "2"},
      state_.Environment());
  daemon_ = std::make_unique<RsyncDaemon>(state_.root(), clientSilence);
  if (!Switch(true)) throw std::runtime_error("switching the sync server on failed");
}

Json::Value SyncTarget::Call(const std::string& method, const std::string& parameters) const {
  return CallSyncServer(host_->port(), method, parameters);
}

std::string SyncTarget::Status() const {
  return SyncServerStatus(host_->port());
}

bool SyncTarget::Switch(bool on) const {
  return SwitchSyncServer(host_->port(), on);
}

AccountIds DataAccount() {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // An unknown name can return 0 and leave found null, so both are tested. The strings in entry
  // point into buffer, but only the two ids leave this function.
  if (getpwnam_r("mvxdata", &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    throw std::runtime_error("there is no account mvxdata");
  }
  return AccountIds{entry.pw_uid, entry.pw_gid};
}
