// libquavsdk: parses a volume path into the volume record, from the state directory's volume table.
#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/quavsdk.h"
#include "standins/appliance/calls/c_boundary.h"
#include "standins/appliance/calls/export.h"
#include "standins/appliance/records/volume_table.h"

namespace {

int Parse(const char* path, VolumePathInfo* info) {
  using namespace quav_sim;
  // "." and ".." would let "/share/DataVol1/../Other" pass as a path on DataVol1.
  if (path == nullptr || info == nullptr || path[0] != '/' || HasDotComponent(path)) {
    errno = EINVAL;
    return -1;
  }
  StateDirectory state;
  if (!state.Open("VolumePathParseEx")) return -1;
  std::vector<Volume> volumes;
  if (!LoadVolumeTable(state, &volumes)) return -1;
  const Volume* volume = FindVolumeForPath(volumes, path);
  if (volume == nullptr) {
    errno = ENOENT;
    return -1;
  }
  memset(info, 0, sizeof(*info));
  info->volume_id = volume->id;
  // The table admits only names and mount points that fit with their NUL.
  memcpy(info->volume_name, volume->name.c_str(), volume->name.size() + 1);
  memcpy(info->mount_point, volume->mountPoint.c_str(), volume->mountPoint.size() + 1);
  info->flags = volume->flags;
  return 0;
}

}  // namespace

extern "C" QUAV_SIM_EXPORT int VolumePathParseEx(const char* path, VolumePathInfo* info) try {
  return Parse(path, info);
} catch (...) {
  return quav_sim::FailedByThrow(-1);
}
