// The volume the sync service's folders land on: the one the service-to-volume map gives "mvx" once
// switching the server on has run its map step.
#pragma once

#include "standins/appliance/files/state_root.h"
#include "standins/appliance/records/volume_table.h"

namespace quav_sim {

// The sync service, the service whose volume it follows, and the capability that makes it follow.
inline constexpr char kSyncServiceName[] = "mvx";
inline constexpr char kFollowedServiceName[] = "Ravlo";
inline constexpr char kUsbVolumeCapability[] = "support_usb_volume";

// Picks the state directory's volume for switching the sync server on. The switch runs before the
// map step that registers "mvx", so it takes what that step is about to leave in the map: with the
// capability "support_usb_volume", the volume of "Ravlo"; otherwise the volume of the map's entry
// for "mvx"; otherwise the default volume, the first of the table. Whichever entry names it, the
// volume must be mounted and service-ready, or the next choice is taken. A map that cannot be read
// or does not parse counts as empty (the map step then fails on it). Only names are taken from the
// map, which the unprivileged account writes: every volume, and so every path, comes from the
// volume table. Returns false (errno set) when the table cannot be read or does not parse, or no
// volume qualifies (ENOENT). Any thread.
bool ResolveSyncVolume(const StateDirectory& state, Volume* volume);

// Makes sure the chosen volume's directory (root's, the transfers' chroot) holds the sync folder
// that the daemon serves (kSyncFolderName), and makes the folder when it has none, as on a disk
// just mounted: the data account's (kDataAccount), mode 0755, made whole by MakeOwnedDirectory in
// the volume's directory, which is reached from the state directory without following a link. The
// folder is never entered: what lies inside it is the clients'. Returns false (errno set) when the
// volume's directory, or a directory on the way to it, is missing (ENOENT), no directory (ENOTDIR)
// or a link (ELOOP); when the folder's name holds a link (ELOOP) or anything else but a directory
// (ENOTDIR); when the data account does not exist (ENOENT); or when the folder cannot be made.
// Callers serialise it (the switch holds the sync server file's lock). Any thread.
bool KeepSyncFolder(const StateDirectory& state, const Volume& volume);

}  // namespace quav_sim
