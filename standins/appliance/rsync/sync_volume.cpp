// Predicts the sync service's volume from the model, the service-to-volume map and the volume
// table, and makes the volume's sync folder when it has none.
#include "standins/appliance/rsync/sync_volume.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/quavsdk.h"
#include "standins/appliance/files/new_directory.h"
#include "standins/appliance/files/state_paths.h"
#include "standins/appliance/key_value/key_value_store.h"
#include "standins/appliance/records/model_capabilities.h"
#include "standins/appliance/rsync/rsync_module.h"

namespace quav_sim {
namespace {

constexpr uint32_t kReadyFlags = VOLUME_FLAG_MOUNTED | VOLUME_FLAG_SERVICE_READY;

bool IsReady(const Volume& volume) {
  return (volume.flags & kReadyFlags) == kReadyFlags;
}

// The volume the map gives service when it is mounted and service-ready, or null when the map has
// no entry, names no volume of the table or one that is not ready.
const Volume* MappedReadyVolume(const KeyValueFile& map, const std::vector<Volume>& volumes,
                                const char* service) {
  std::optional<std::string_view> name = map.Find(service);
  const Volume* volume = name ? FindVolumeByName(volumes, *name) : nullptr;
  return volume != nullptr && IsReady(*volume) ? volume : nullptr;
}

// Enterable by everyone, as scripts/prepare-state makes it: what clients push below keeps the modes
// they gave it.
constexpr mode_t kSyncFolderMode = 0755;

// The data account's user and group, from the user database.
bool LookUpDataAccount(uid_t* user, gid_t* group) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  const int failure = getpwnam_r(kDataAccount, &entry, buffer.data(), buffer.size(), &found);
  if (found == nullptr) {
    errno = failure != 0 ? failure : ENOENT;
    return false;
  }
  *user = entry.pw_uid;
  *group = entry.pw_gid;
  return true;
}

}  // namespace

bool KeepSyncFolder(const StateDirectory& state, const Volume& volume) {
  standin::UniqueFd volumeDirectory;
  std::string folder;
  if (!state.OpenDirectoryOf(volume.mountPoint + "/" + kSyncFolderName, &volumeDirectory,
                             &folder)) {
    return false;
  }
  struct stat info;
  if (fstatat(volumeDirectory.get(), folder.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    errno = S_ISLNK(info.st_mode) ? ELOOP : ENOTDIR;
    return false;
  }
  if (errno != ENOENT) return false;
  uid_t user = 0;
  gid_t group = 0;
  return LookUpDataAccount(&user, &group) &&
         MakeOwnedDirectory(volumeDirectory.get(), folder, user, group, kSyncFolderMode);
}

bool ResolveSyncVolume(const StateDirectory& state, Volume* volume) {
  std::vector<Volume> volumes;
  if (!LoadVolumeTable(state, &volumes)) return false;
  // A map that cannot be read holds no entry (a failed load leaves it empty): the switch does not
  // hang on the account's file.
  KeyValueFile map;
  (void)LoadKeyValueFile(state, kServiceMapPath, WhenMissing::kEmpty, &map);
  const Volume* chosen = nullptr;
  if (ModelHasCapability(state, kUsbVolumeCapability)) {
    chosen = MappedReadyVolume(map, volumes, kFollowedServiceName);
  }
  if (chosen == nullptr) chosen = MappedReadyVolume(map, volumes, kSyncServiceName);
  for (size_t i = 0; chosen == nullptr && i < volumes.size(); ++i) {
    if (IsReady(volumes[i])) chosen = &volumes[i];
  }
  if (chosen == nullptr) {
    errno = ENOENT;
    return false;
  }
  *volume = *chosen;
  return true;
}

}  // namespace quav_sim
