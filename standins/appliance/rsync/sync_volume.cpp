// Predicts the sync service's volume from the model, the service-to-volume map and the volume
// table.
#include "standins/appliance/rsync/sync_volume.h"

#include <errno.h>

#include <optional>
#include <string_view>
#include <vector>

#include "platform/quavsdk.h"
#include "standins/appliance/files/key_value_store.h"
#include "standins/appliance/files/state_paths.h"
#include "standins/appliance/records/model_capabilities.h"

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

}  // namespace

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
