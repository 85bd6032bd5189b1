// Where the simulated appliance keeps each concern, as paths of the appliance; state_root.h maps
// them into the state directory.
#pragma once

namespace quav_sim {

// The sync server's setting and its multi-source support tag (key=value).
inline constexpr char kSyncServerConfigPath[] = "/etc/config/mvx.conf";
// The model's capabilities (key=value).
inline constexpr char kModelCapabilitiesPath[] = "/etc/config/model.conf";
// The volumes that exist, one line per volume.
inline constexpr char kVolumeTablePath[] = "/etc/config/volumes.conf";
// The service-to-volume map (service=volume name), alone in its directory so that the directory can
// be made unwritable or replaced without touching anything else.
inline constexpr char kServiceMapPath[] = "/etc/config/service_map/volume.map";
// The tester's directory: what it holds decides for the appliance. A call looks at it once
// (StateDirectory::Open) and reads the files below from what it found.
inline constexpr char kSimulationDirectoryPath[] = "/sim";
// A file named after a platform call in this directory of the tester's makes that call fail.
inline constexpr char kFaultDirectoryName[] = "fail";
// A tester's forced sync state, in the tester's directory: a decimal integer that the status read
// reports instead of what the rsync daemon says.
inline constexpr char kForcedSyncStateName[] = "sync_state";

// The rsync daemon's own configuration (written by scripts/prepare-state) includes this file, which
// holds the sync service's module while the sync server is on and none while it is off.
inline constexpr char kRsyncModuleConfigPath[] = "/etc/rsyncd.mvx.conf";
// The daemon's secrets file: the sync service's user and password, root's alone.
inline constexpr char kRsyncSecretsPath[] = "/etc/rsyncd.secrets";
// The rsync daemon's pid file, which it writes when it starts and removes when it stops.
inline constexpr char kRsyncPidPath[] = "/var/run/rsyncd.pid";
// The daemon's lock file, where each connection to the module holds a lock on its connection slot,
// and each admitted client's connection a shared flock(2).
inline constexpr char kRsyncLockPath[] = "/var/run/rsyncd.lock";
// The program the daemon runs after a client has authenticated, to admit it or refuse it (written
// by scripts/prepare-state).
inline constexpr char kRsyncAdmissionPath[] = "/etc/rsyncd-admit";

}  // namespace quav_sim
