// The simulated appliance's check of its state tree, before a host started as root serves on it:
// the platform's root-side steps read and write that tree, so nothing in it that they use may be
// writable by the unprivileged account whose ids the host's handlers run with.
#pragma once

#include <string>

#include "standins/appliance/check/account_ids.h"

namespace quav_sim {

// The directory of the volumes: each directory in it is root's, the rsync daemon's chroot for its
// transfers, and holds the volume's sync folder, the top of the tree that rsync clients send, owned
// by the sync service's data account and never entered by root. Relative to the state directory.
inline constexpr char kVolumesDirectory[] = "share";

// Checks the tree at state (an absolute path without symbolic links) for account:
// - the account can reach it: search permission on every directory from "/" to state;
// - the account can replace no directory on the way to it (write permission on a directory above,
//   unless a sticky bit keeps it from renaming an entry it does not own);
// - the account can write no entry of the tree outside the directory of the service-to-volume
//   map (kServiceMapPath), the one directory that belongs to it, where the platform's
//   unprivileged steps write the map;
// - that directory holds nothing but the files that those steps write there (the map, its lock,
//   the map's temporaries), each a regular file of the account's with one name;
// - each of root's paths of the state's layout (state_layout.h) that is there is open to the
//   account no further than the layout's mode opens it to everyone but root: the rsync password's
//   files and the locks unreadable, kVolumesDirectory closed (no search permission); each
//   entry in kVolumesDirectory is a volume's directory that neither the account nor the sync
//   service's data account (kDataAccount, when it exists) may own or write, and so is every entry
//   of a volume's directory but its sync folder (kSyncFolderName), a directory that the account
//   does not own; what lies inside a sync folder is never looked at, whatever modes clients gave
//   it;
// entries are looked at without following symbolic links.
// Ownership, mode bits and the account's groups decide; access control lists are not consulted.
// Changes nothing. Throws std::runtime_error with one line naming the first path that breaks the
// rule and the fix. Any thread.
void CheckStateTree(const std::string& state, const AccountIds& account);

}  // namespace quav_sim
