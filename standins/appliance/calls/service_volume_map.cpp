// libquavservice: the service-to-volume map, kept as "service=volume name" lines in the state
// directory and checked against its volume table.
#include <errno.h>
#include <string.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/quavservice.h"
#include "standins/appliance/calls/c_boundary.h"
#include "standins/appliance/calls/export.h"
#include "standins/appliance/files/state_paths.h"
#include "standins/appliance/key_value/key_value_store.h"
#include "standins/appliance/records/volume_table.h"

namespace {

using namespace quav_sim;

// Reads the map; a map that does not exist yet has no entries. Fails (EBADMSG) when an entry names
// something that cannot be a volume, so that such a map is never rewritten and lost.
bool MapIsValid(const KeyValueFile& map) {
  if (map.AllValues(IsValidVolumeName)) return true;
  errno = EBADMSG;
  return false;
}

bool LoadMap(const StateDirectory& state, KeyValueFile* map) {
  return LoadKeyValueFile(state, kServiceMapPath, WhenMissing::kEmpty, map) && MapIsValid(*map);
}

bool ValidService(const char* service) {
  if (service != nullptr && IsValidKey(service)) return true;
  errno = EINVAL;
  return false;
}

// The record names a volume of the table when it holds that volume's id, name and mount point, as
// VolumePathParseEx fills them.
bool NamesVolume(const VolumePathInfo& info, const Volume& volume) {
  return info.volume_id == volume.id &&
         strncmp(info.mount_point, volume.mountPoint.c_str(), sizeof(info.mount_point)) == 0;
}

int Register(const char* service, const VolumePathInfo* info, int reserved) {
  if (!ValidService(service) || info == nullptr || reserved != 0 ||
      memchr(info->volume_name, '\0', sizeof(info->volume_name)) == nullptr) {
    errno = EINVAL;
    return -1;
  }
  StateDirectory state;
  if (!state.Open("QUAVServiceVolumeRegister")) return -1;
  std::vector<Volume> volumes;
  if (!LoadVolumeTable(state, &volumes)) return -1;
  const Volume* volume = FindVolumeByName(volumes, info->volume_name);
  if (volume == nullptr || !NamesVolume(*info, *volume)) {
    errno = ENOENT;
    return -1;
  }
  bool registered = UpdateKeyValueFile(
      state, kServiceMapPath, WhenMissing::kEmpty, [&](KeyValueFile* map, bool* changed) {
        if (!MapIsValid(*map)) return false;
        std::optional<std::string_view> current = map->Find(service);
        *changed = !current || *current != volume->name;
        return map->Set(service, volume->name);
      });
  return registered ? 0 : -1;
}

int Unregister(const char* service, int reserved) {
  if (!ValidService(service) || reserved != 0) {
    errno = EINVAL;
    return -1;
  }
  StateDirectory state;
  if (!state.Open("QUAVServiceVolumeUnregister")) return -1;
  bool unregistered = UpdateKeyValueFile(state, kServiceMapPath, WhenMissing::kEmpty,
                                         [service](KeyValueFile* map, bool* changed) {
                                           if (!MapIsValid(*map)) return false;
                                           *changed = map->Remove(service);
                                           return true;
                                         });
  return unregistered ? 0 : -1;
}

int MountPointOf(const char* service, char* path, int size) {
  if (!ValidService(service) || path == nullptr || size <= 0) {
    errno = EINVAL;
    return -1;
  }
  StateDirectory state;
  if (!state.Open("QUAVShareServiceVolumeGetbyLink")) return -1;
  KeyValueFile map;
  if (!LoadMap(state, &map)) return -1;
  std::optional<std::string_view> volumeName = map.Find(service);
  if (!volumeName) return 0;
  std::vector<Volume> volumes;
  if (!LoadVolumeTable(state, &volumes)) return -1;
  // A service whose volume has gone (removed from the table) has no volume.
  const Volume* volume = FindVolumeByName(volumes, *volumeName);
  if (volume == nullptr) return 0;
  const std::string& mountPoint = volume->mountPoint;
  if (mountPoint.size() >= static_cast<size_t>(size)) {
    errno = ERANGE;
    return -1;
  }
  memcpy(path, mountPoint.c_str(), mountPoint.size() + 1);
  return static_cast<int>(mountPoint.size());
}

}  // namespace

extern "C" QUAV_SIM_EXPORT int QUAVServiceVolumeRegister(const char* service,
                                                         const VolumePathInfo* info,
                                                         int reserved) try {
  return Register(service, info, reserved);
} catch (...) {
  return FailedByThrow(-1);
}

extern "C" QUAV_SIM_EXPORT int QUAVServiceVolumeUnregister(const char* service, int reserved) try {
  return Unregister(service, reserved);
} catch (...) {
  return FailedByThrow(-1);
}

extern "C" QUAV_SIM_EXPORT int QUAVShareServiceVolumeGetbyLink(const char* service, char* path,
                                                               int size) try {
  return MountPointOf(service, path, size);
} catch (...) {
  return FailedByThrow(-1);
}
