// Reads and replaces the small text files of the state directory, and serialises their writers.
#pragma once

#include <stddef.h>

#include <string>

namespace quav_sim {

enum class ReadOutcome { kRead, kMissing, kFailed };

// Reads the whole regular file at path into *contents. kMissing when it does not exist (ENOENT);
// kFailed (errno set) when it cannot be opened or read, is no regular file, or is larger than
// maxBytes (EFBIG). Never blocks on a FIFO. Any thread.
ReadOutcome ReadSmallFile(const std::string& path, size_t maxBytes, std::string* contents);

// Replaces the file at path with contents so that readers see the old file or the new one, never
// a mix, even across a crash: a temporary file in the same directory is written, flushed to disk
// and renamed over path, then the directory is flushed. The new file keeps the old one's mode
// (0644 when there was none). Returns false (errno set) and leaves no temporary file behind on
// failure; first removes the temporary files of writers that died before their rename. Callers
// hold the file's FileLock. Any thread.
bool ReplaceFileAtomically(const std::string& path, const std::string& contents);

// An exclusive flock on the lock file that guards one state file; writers in any process or thread
// hold it across their read-change-replace so that no update is lost. Released on destruction.
class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Locks "<directory>/.<name>.lock" for the file "<directory>/<name>", creating the lock file when
  // needed, and waits for other holders. Returns false (errno set) when the directory is missing,
  // is no directory or the lock file cannot be created.
  bool Acquire(const std::string& guardedPath);

 private:
  int descriptor_ = -1;
};

}  // namespace quav_sim
