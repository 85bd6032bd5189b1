// Small-file reads, crash-safe replacement and writer locks for the state directory.
#include "platform/sim/text_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace quav_sim {
namespace {

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Closes the descriptor without letting close() clobber the errno of an earlier failure.
void CloseKeepingErrno(int descriptor) {
  int saved = errno;
  close(descriptor);
  errno = saved;
}

bool WriteAll(int descriptor, const std::string& contents) {
  size_t written = 0;
  while (written < contents.size()) {
    ssize_t result = write(descriptor, contents.data() + written, contents.size() - written);
    if (result < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<size_t>(result);
  }
  return true;
}

bool FlushDirectory(const std::string& directory) {
  int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return false;
  bool flushed = fsync(descriptor) == 0;
  CloseKeepingErrno(descriptor);
  return flushed;
}

// Removes the temporary files that writers of path left when they died between creating and
// renaming them (mkostemp names them ".<name>." and six letters or digits). Only the holder of the
// file's lock may call this: no living writer then has a temporary file of its own.
void RemoveLeftoverTemporaries(const std::string& directory, const std::string& name) {
  DIR* entries = opendir(directory.c_str());
  if (entries == nullptr) return;
  const std::string prefix = "." + name + ".";
  while (const dirent* entry = readdir(entries)) {
    const std::string candidate = entry->d_name;
    if (candidate.size() != prefix.size() + 6 || candidate.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    bool unique = true;
    for (size_t i = prefix.size(); i < candidate.size(); ++i) {
      const char c = candidate[i];
      unique =
          unique && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    }
    if (unique) unlinkat(dirfd(entries), candidate.c_str(), 0);
  }
  closedir(entries);
}

}  // namespace

ReadOutcome ReadSmallFile(const std::string& path, size_t maxBytes, std::string* contents) {
  int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return errno == ENOENT ? ReadOutcome::kMissing : ReadOutcome::kFailed;
  struct stat info;
  if (fstat(descriptor, &info) != 0) {
    CloseKeepingErrno(descriptor);
    return ReadOutcome::kFailed;
  }
  if (!S_ISREG(info.st_mode)) {
    close(descriptor);
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return ReadOutcome::kFailed;
  }
  std::string text;
  std::vector<char> chunk(4096);
  for (;;) {
    ssize_t result = read(descriptor, chunk.data(), chunk.size());
    if (result < 0) {
      if (errno == EINTR) continue;
      CloseKeepingErrno(descriptor);
      return ReadOutcome::kFailed;
    }
    if (result == 0) break;
    text.append(chunk.data(), static_cast<size_t>(result));
    if (text.size() > maxBytes) {
      close(descriptor);
      errno = EFBIG;
      return ReadOutcome::kFailed;
    }
  }
  close(descriptor);
  contents->swap(text);
  return ReadOutcome::kRead;
}

bool ReplaceFileAtomically(const std::string& path, const std::string& contents) {
  const std::string directory = DirectoryOf(path);
  RemoveLeftoverTemporaries(directory, NameOf(path));
  std::string temporary = directory + "/." + NameOf(path) + ".XXXXXX";
  int descriptor = mkostemp(&temporary[0], O_CLOEXEC);
  if (descriptor < 0) return false;

  struct stat old;
  mode_t mode = stat(path.c_str(), &old) == 0 ? (old.st_mode & 0777) : 0644;
  bool written =
      fchmod(descriptor, mode) == 0 && WriteAll(descriptor, contents) && fsync(descriptor) == 0;
  if (close(descriptor) != 0) written = false;
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    int saved = errno;
    unlink(temporary.c_str());
    errno = saved;
    return false;
  }
  // The rename is durable only once the directory entry itself reaches the disk.
  return FlushDirectory(directory);
}

FileLock::~FileLock() {
  if (descriptor_ >= 0) close(descriptor_);  // closing the last descriptor drops the flock
}

bool FileLock::Acquire(const std::string& guardedPath) {
  const std::string lockPath = DirectoryOf(guardedPath) + "/." + NameOf(guardedPath) + ".lock";
  // Read-only is enough for flock, and lets an account that may not write a lock file created by
  // another account still lock it.
  descriptor_ = open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor_ < 0) return false;
  while (flock(descriptor_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    CloseKeepingErrno(descriptor_);
    descriptor_ = -1;
    return false;
  }
  return true;
}

}  // namespace quav_sim
