// Where the simulated appliance keeps each concern, as paths of the appliance; state_root.h maps
// them into the state directory.
#pragma once

namespace quav_sim {

// The sync server's setting, state and multi-source support tag (key=value).
inline constexpr char kSyncServerConfigPath[] = "/etc/config/mvx.conf";
// The model's capabilities (key=value).
inline constexpr char kModelCapabilitiesPath[] = "/etc/config/model.conf";
// The volumes that exist, one line per volume.
inline constexpr char kVolumeTablePath[] = "/etc/config/volumes.conf";
// The service-to-volume map (service=volume name), alone in its directory so that the directory can
// be made unwritable or replaced without touching anything else.
inline constexpr char kServiceMapPath[] = "/etc/config/service_map/volume.map";
// A file named after a platform call in this directory makes that call fail.
inline constexpr char kFaultDirectoryPath[] = "/sim/fail";

}  // namespace quav_sim
