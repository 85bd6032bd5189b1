// Reads and replaces the small text files of the state directory, and serialises their writers.
// Every file is named by a directory opened with OpenDirectoryOf and a name in it, or opened ahead
// as a StateFile, and no function here follows a symbolic link at that name.
#pragma once

#include <fcntl.h>
#include <stddef.h>
#include <sys/stat.h>

#include <string>

#include "standins/appliance/files/state_root.h"
#include "standins/system/unique_fd.h"

namespace quav_sim {

enum class ReadOutcome { kRead, kMissing, kFailed };

// The names that a writer of the file name uses beside it: its lock file (".<name>.lock") and,
// while it writes, a temporary file (".<name>." and six letters or digits). Any thread.
std::string LockNameOf(const std::string& name);
bool IsTemporaryOf(const std::string& entry, const std::string& name);
// Sets *temporary to a fresh temporary name of name, for a writer to make with O_EXCL (or mkdirat)
// and try again while it exists. Returns false (errno set) when no random bytes can be drawn.
bool PickTemporaryName(const std::string& name, std::string* temporary);

// Flushes directory's entries to disk: a rename is durable only once the entry itself is. Returns
// false (errno set) when it cannot. Any thread.
bool FlushDirectory(int directory);

// Reads the whole regular file name of directory into *contents. kMissing when it does not exist
// (ENOENT); kFailed (errno set) when it cannot be opened or read, is a symbolic link (ELOOP), no
// regular file, or larger than maxBytes (EFBIG). Never blocks on a FIFO. *info, when given, gets
// the file's status as it was opened (its last write among it). Any thread.
ReadOutcome ReadSmallFile(int directory, const std::string& name, size_t maxBytes,
                          std::string* contents, struct stat* info = nullptr);

// How a file that is read is opened: O_NONBLOCK keeps a FIFO in its place from stalling the open.
inline constexpr int kReadingFlags = O_RDONLY | O_NONBLOCK;

// Reads the file at an appliance path of the state directory as ReadSmallFile does, reached as
// StateDirectory::OpenFile reaches it: kMissing alike when the file or a directory on the way is
// missing (a file whose directory is missing is as missing as the file). Any thread.
ReadOutcome ReadStateFile(const StateDirectory& state, const char* platformPath, size_t maxBytes,
                          std::string* contents, struct stat* info = nullptr);
// The same for a file opened ahead with kReadingFlags.
ReadOutcome ReadStateFile(const StateFile& file, size_t maxBytes, std::string* contents,
                          struct stat* info = nullptr);

// Reads file, a descriptor open for reading, from its offset to its end into *contents, when it
// is a regular file of at most maxBytes; false (errno set: EISDIR, EINVAL for another type, EFBIG)
// otherwise. *info gets the file's status. One fstat and, for a file that does not grow meanwhile,
// one read: the size sizes the read a byte past it, and a read of a regular file that returns less
// than it was asked for has met the end. Any thread.
bool ReadOpenedSmallFile(int file, size_t maxBytes, std::string* contents, struct stat* info);

// Replaces the file name of directory with contents so that readers see the old file or the new
// one, never a mix, even across a crash: a new temporary file ".<name>.XXXXXX" is made beside it
// (O_EXCL, so nothing that already stands there is written through), written, flushed to disk and
// renamed over name, then the directory is flushed. The new file keeps the old one's mode (0644
// when there was none, or it was no regular file) and belongs to the caller. Returns false (errno
// set) and leaves no temporary file behind on failure. Callers hold the file's FileLock. Any
// thread.
bool ReplaceFileAtomically(int directory, const std::string& name, const std::string& contents);

// A standby of name, ".<name>.standby": a file of the caller's beside it, an inode with room bytes
// of the file system already allocated to it (kStandbyBytes unless the writer knows that name's
// text needs fewer), so that one later replacement of name needs neither a free inode nor a free
// block. Writers that must still work on a full file system (switching the sync server off) make
// it while there is room and use it when there is none.
inline constexpr size_t kStandbyBytes = 64 * 1024;
std::string StandbyNameOf(const std::string& name);

// Makes name's standby when there is none (a regular file of the caller's with one name and at
// least room bytes allocated that is already there is kept). Returns false (errno set, e.g.
// ENOSPC) when it cannot be made; nothing is left behind then. Callers hold the file's FileLock.
// Any thread.
bool KeepStandby(int directory, const std::string& name, size_t room = kStandbyBytes);

// Replaces name with contents as ReplaceFileAtomically does, but writes them into name's standby,
// inside the room it holds, and renames the standby over name: no block is allocated. Returns false
// (errno set) when there is no usable standby (ENOENT; ELOOP, EINVAL for one that is no regular
// file of the caller's with one name), the contents do not fit (EFBIG), or a step fails. Callers
// hold the file's FileLock. Any thread.
bool ReplaceFileFromStandby(int directory, const std::string& name, const std::string& contents);

// Replaces name with contents as ReplaceFileAtomically does, and, when the file system has no room
// for the new file (ENOSPC or EDQUOT: no free block, or no free inode), as ReplaceFileFromStandby
// does. Returns false (errno set) when neither can. Callers hold the file's FileLock. Any thread.
bool ReplaceFileEvenWhenFull(int directory, const std::string& name, const std::string& contents);

// Removes the temporary files of name that earlier writers left behind when they were killed
// between making and renaming one: regular files ".<name>.XXXXXX" of directory that belong to the
// caller. Only a holder of the file's FileLock may call it, since no other writer is then between
// those steps. Best effort: what cannot be listed or removed stays, and the caller's write goes on.
void RemoveStaleTemporaries(int directory, const std::string& name);

// An exclusive flock on the lock file that guards one state file; writers in any process or thread
// hold it across their read-change-replace so that no update is lost. Released on destruction.
class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Locks ".<name>.lock" of directory for its file name, creating the lock file (mode 0600, so that
  // no other account can hold it) when needed, and waits for other holders at most LockWaitBound().
  // Returns false (errno set) when the lock file cannot be opened or made, is a symbolic link
  // (ELOOP) or no regular file (EINVAL), or is still held at the end of the bound (ETIMEDOUT).
  bool Acquire(int directory, const std::string& name);

 private:
  standin::UniqueFd descriptor_;  // closing the last descriptor drops the flock
};

}  // namespace quav_sim
