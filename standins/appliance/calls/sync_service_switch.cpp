// libquavsdk: the sync server service switch. It offers or withdraws the sync service's module of
// the rsync daemon, which reads its configuration anew at each connection, and records the setting
// in the state directory's sync server file.
#include <errno.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/quavsdk.h"
#include "standins/appliance/calls/c_boundary.h"
#include "standins/appliance/calls/export.h"
#include "standins/appliance/files/state_paths.h"
#include "standins/appliance/files/state_root.h"
#include "standins/appliance/files/text_file.h"
#include "standins/appliance/key_value/key_value_store.h"
#include "standins/appliance/records/sync_server_config.h"
#include "standins/appliance/rsync/rsync_module.h"
#include "standins/appliance/rsync/sync_volume.h"

namespace {

using namespace quav_sim;

// The module file's text for switching on, on the volume the switch chose, with the server's
// support tag.
bool ComposeModule(const StateDirectory& state, const Volume& volume, const KeyValueFile& config,
                   std::string* text) {
  // The daemon is told their paths under the name by which the call opened the state directory.
  RsyncModule module;
  module.volumeDirectory = state.path() + volume.mountPoint;
  module.secretsFile = state.path() + kRsyncSecretsPath;
  module.admission = state.path() + kRsyncAdmissionPath;
  module.lockFile = state.path() + kRsyncLockPath;
  module.clients = AcceptsSeveralClients(config.Find(kSupportTagKey)) ? kMostClients : 1;
  return RenderRsyncModule(module, text);
}

int Switch(int enable, int reserved1, int reserved2) {
  if ((enable != 0 && enable != 1) || reserved1 != 0 || reserved2 != 0) {
    errno = EINVAL;
    return -1;
  }
  if (geteuid() != 0) {  // starting and stopping a service is root's
    errno = EPERM;
    return -1;
  }
  // Every file of the call is reached from this one open of the state directory.
  StateDirectory state;
  if (!state.Open("QUAVUISetMVX")) return -1;
  // The sync server file's lock serialises whole switches, the module file's rewrite included.
  LockedKeyValueFile config;
  int32_t ignored = 0;
  if (!config.Open(state, kSyncServerConfigPath, WhenMissing::kFail) ||
      !ReadInteger(config.file(), kEnabledKey, &ignored)) {
    return -1;  // a file that does not read back as a whole is not rewritten: it would be lost
  }
  Volume volume{};
  std::string module = RenderWithdrawnRsyncModule();
  if (enable == 1 && (!ResolveSyncVolume(state, &volume) ||
                      !ComposeModule(state, volume, config.file(), &module))) {
    return -1;
  }

  standin::UniqueFd moduleDirectory;
  std::string moduleName;
  if (!state.OpenDirectoryOf(kRsyncModuleConfigPath, &moduleDirectory, &moduleName)) return -1;
  RemoveStaleTemporaries(moduleDirectory.get(), moduleName);
  if (enable == 1) {
    // Switching off must work on a file system that a client has filled, to the last block or
    // the last inode: it writes both files into standbys made now, the setting into room set
    // aside, the module (the withdrawn one is empty) into an inode set aside.
    if (!config.KeepStandby() || !KeepStandby(moduleDirectory.get(), moduleName, 0)) return -1;
    // Last of what switching on needs, so that a switch that fails for want of room makes no
    // folder.
    if (!KeepSyncFolder(state, volume)) return -1;
  }
  // A file that is unchanged is not written again. One that is missing or unreadable is, and puts
  // back the withdrawn module when needed: the daemon refuses every connection without it.
  std::string previousModule;
  const bool moduleReadable = ReadSmallFile(moduleDirectory.get(), moduleName, kMaxStateFileBytes,
                                            &previousModule) == ReadOutcome::kRead;
  if (!moduleReadable) previousModule = RenderWithdrawnRsyncModule();
  const bool moduleChanged = !moduleReadable || previousModule != module;
  const std::string previousEnabled(*config.file().Find(kEnabledKey));  // read above
  const std::string wanted = std::to_string(enable);
  const bool configChanged = previousEnabled != wanted;
  if (configChanged && !config.file().Set(kEnabledKey, wanted)) return -1;

  auto writeModule = [&] {
    if (!moduleChanged) return true;
    return enable == 0 ? ReplaceFileEvenWhenFull(moduleDirectory.get(), moduleName, module)
                       : ReplaceFileAtomically(moduleDirectory.get(), moduleName, module);
  };
  auto writeConfig = [&] {
    return !configChanged || config.Replace(enable == 0 ? LockedKeyValueFile::Room::kEvenWhenFull
                                                        : LockedKeyValueFile::Room::kNeeded);
  };
  // Puts back what a first step changed when the second one failed, keeping the failure's errno.
  auto undo = [](const std::function<void()>& putBack) {
    int saved = errno;
    putBack();
    errno = saved;
    return -1;
  };
  // The daemon never offers the module while the sync server file says off, even when the
  // process dies between the two renames: the setting is recorded before the module is offered,
  // and the module withdrawn before the setting is recorded.
  if (enable == 1) {
    if (!writeConfig()) return -1;
    if (!writeModule()) {
      return undo([&] {
        if (config.file().Set(kEnabledKey, previousEnabled)) (void)config.Replace();
      });
    }
    return 0;
  }
  if (!writeModule()) return -1;
  if (!writeConfig()) {
    return undo(
        [&] { (void)ReplaceFileAtomically(moduleDirectory.get(), moduleName, previousModule); });
  }
  return 0;
}

}  // namespace

extern "C" QUAV_SIM_EXPORT int QUAVUISetMVX(int enable, int reserved1, int reserved2) try {
  return Switch(enable, reserved1, reserved2);
} catch (...) {
  return quav_sim::FailedByThrow(-1);
}
