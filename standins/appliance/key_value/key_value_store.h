// Loads the state directory's key=value files by their appliance path, and changes them under the
// writer lock with a crash-safe replacement.
#pragma once

#include <functional>
#include <string>

#include "standins/appliance/files/state_root.h"
#include "standins/appliance/files/text_file.h"
#include "standins/appliance/key_value/key_value_file.h"
#include "standins/system/unique_fd.h"

namespace quav_sim {

// Whether a file that does not exist reads as an empty file or as a failure.
enum class WhenMissing { kEmpty, kFail };

// Largest state file the simulated appliance reads.
inline constexpr size_t kMaxStateFileBytes = 1 << 20;

// Resolves platformPath in the state directory, reads and parses it into *file. Returns false
// (errno set) when the file cannot be read or does not parse, or it is missing and whenMissing is
// kFail (ENOENT). Any thread.
bool LoadKeyValueFile(const StateDirectory& state, const char* platformPath,
                      WhenMissing whenMissing, KeyValueFile* file);
// The same for a file opened ahead with kReadingFlags.
bool LoadKeyValueFile(const StateFile& opened, WhenMissing whenMissing, KeyValueFile* file);

// Changes the file at platformPath under its writer lock: loads it as LoadKeyValueFile does, lets
// change edit it (change returns false to fail with errno set, and sets *changed when it edited
// something), and replaces the file atomically when something changed. Returns false (errno set) on
// any failure, leaving the file as it was. Concurrent updates from any process or thread all land.
bool UpdateKeyValueFile(const StateDirectory& state, const std::string& platformPath,
                        WhenMissing whenMissing,
                        const std::function<bool(KeyValueFile* file, bool* changed)>& change);

// One writer's hold on a key=value file: its writer lock, taken for the holder's lifetime, and the
// file as it read under the lock. For a writer that changes other files in step with this one, so
// that the lock serialises those changes too. Not shared between threads.
class LockedKeyValueFile {
 public:
  // Resolves platformPath in the state directory, locks the file, removes the temporaries of
  // killed writers and loads it as LoadKeyValueFile does. Returns false (errno set) on any failure.
  bool Open(const StateDirectory& state, const std::string& platformPath, WhenMissing whenMissing);

  KeyValueFile& file() { return file_; }

  // Replaces the file on disk with file()'s text, atomically. Returns false (errno set) when it
  // could not, leaving the old file whole. With kEvenWhenFull, a file system without room (ENOSPC,
  // EDQUOT: no free block or no free inode) is met with the file's standby (KeepStandby), when it
  // has one.
  enum class Room { kNeeded, kEvenWhenFull };
  bool Replace(Room room = Room::kNeeded);

  // Makes sure the file has a standby, so that a later Replace(kEvenWhenFull) works on a full file
  // system. Returns false (errno set) when it cannot be made.
  bool KeepStandby();

 private:
  standin::UniqueFd directory_;
  std::string name_;
  FileLock lock_;
  KeyValueFile file_;
};

}  // namespace quav_sim
