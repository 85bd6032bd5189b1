// Small-file reads, crash-safe replacement and writer locks for the state directory.
#include "standins/appliance/files/text_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "standins/appliance/files/lock_wait.h"

namespace quav_sim {
namespace {

// The characters of a temporary file's suffix, as mkstemp uses them.
constexpr char kSuffixAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// PickTemporaryName draws one random byte per suffix character and IsTemporaryOf accepts exactly
// this many, so both depend on this value.
constexpr size_t kSuffixLength = 6;

std::string TemporaryPrefix(const std::string& name) {
  return "." + name + ".";
}

}  // namespace

bool PickTemporaryName(const std::string& name, std::string* temporary) {
  unsigned char random[kSuffixLength];
  if (getrandom(random, sizeof(random), 0) != static_cast<ssize_t>(sizeof(random))) return false;
  *temporary = TemporaryPrefix(name);
  // The array's size counts its terminating NUL, so one less leaves the 62 usable characters: a
  // byte of 64 gives index 2, "C".
  for (unsigned char byte : random)
    *temporary += kSuffixAlphabet[byte % (sizeof(kSuffixAlphabet) - 1)];
  return true;
}

namespace {

// Makes a new temporary file for name in directory, under a name that nothing holds yet.
int CreateTemporary(int directory, const std::string& name, std::string* temporary) {
  // Only a name already taken (EEXIST) earns another try, with a freshly drawn suffix. Any other
  // error goes straight back with the errno that openat set.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!PickTemporaryName(name, temporary)) return -1;
    int descriptor = openat(directory, temporary->c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
  errno = EEXIST;
  return -1;
}

bool WriteAll(int descriptor, const std::string& contents) {
  size_t written = 0;
  // write may take fewer bytes than offered, so each round goes on from what is already written.
  // Empty contents skip the loop and succeed.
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

}  // namespace

// fsync needs a descriptor that reads the directory, which the walk's O_PATH one cannot.
bool FlushDirectory(int directory) {
  // Opening "." relative to the descriptor reaches the same directory again without resolving its
  // path, which may name something else by now.
  standin::UniqueFd readable(openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return readable.valid() && fsync(readable.get()) == 0;
}

// For the name "a.conf" the prefix is ".a.conf." (8 characters), so only entries of 14 characters
// can match. That rules out ".a.conf.lock" and ".a.conf.standby", whose endings have 4 and 7
// characters, and keeps RemoveStaleTemporaries away from both.
bool IsTemporaryOf(const std::string& entry, const std::string& name) {
  const std::string prefix = TemporaryPrefix(name);
  return entry.size() == prefix.size() + kSuffixLength &&
         entry.compare(0, prefix.size(), prefix) == 0 &&
         entry.find_first_not_of(kSuffixAlphabet, prefix.size()) == std::string::npos;
}

std::string LockNameOf(const std::string& name) {
  return "." + name + ".lock";
}

bool ReadOpenedSmallFile(int file, size_t maxBytes, std::string* contents, struct stat* info) {
  if (fstat(file, info) != 0) return false;
  if (!S_ISREG(info->st_mode)) {
    errno = S_ISDIR(info->st_mode) ? EISDIR : EINVAL;
    return false;
  }
  // The file may still change as it is read: the text grows when it fills, and ends where a read
  // ends short.
  const size_t size = info->st_size > 0 ? static_cast<size_t>(info->st_size) : 0;
  // The spare byte lets a single read show the end: for a 10-byte file the buffer holds 11, and a
  // read of 10 leaves it unfilled. A file above the limit gets maxBytes + 1 bytes, just enough to
  // prove it too large.
  std::string text(std::min(size, maxBytes) + 1, '\0');
  size_t length = 0;
  for (;;) {
    const ssize_t result = read(file, text.data() + length, text.size() - length);
    if (result < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    length += static_cast<size_t>(result);
    if (length > maxBytes) {
      errno = EFBIG;
      return false;
    }
    if (length < text.size()) break;
    // Here the buffer is full but holds at most maxBytes, so the new size is strictly larger and
    // the next read asks for at least one byte. With a limit of 15, a buffer of 11 grows to 16,
    // not 22.
    text.resize(std::min(text.size() * 2, maxBytes + 1));
  }
  text.resize(length);
  // The caller's string changes only here, so a failed read leaves it as it was.
  contents->swap(text);
  return true;
}

namespace {

// Reads file, a descriptor that an open returned (-1 with errno set when it failed).
ReadOutcome ReadOpened(int file, size_t maxBytes, std::string* contents, struct stat* info) {
  // errno must still be the one from the open, so nothing may come between the open and this test.
  if (file < 0) return errno == ENOENT ? ReadOutcome::kMissing : ReadOutcome::kFailed;
  struct stat own;
  return ReadOpenedSmallFile(file, maxBytes, contents, info != nullptr ? info : &own)
             ? ReadOutcome::kRead
             : ReadOutcome::kFailed;
}

}  // namespace

ReadOutcome ReadSmallFile(int directory, const std::string& name, size_t maxBytes,
                          std::string* contents, struct stat* info) {
  standin::UniqueFd file(openat(directory, name.c_str(), kReadingFlags | O_NOFOLLOW | O_CLOEXEC));
  return ReadOpened(file.get(), maxBytes, contents, info);
}

ReadOutcome ReadStateFile(const StateDirectory& state, const char* platformPath, size_t maxBytes,
                          std::string* contents, struct stat* info) {
  // The unnamed StateFile lives until the whole return expression is evaluated, so its descriptor
  // stays open throughout the read.
  return ReadStateFile(StateFile(state, platformPath, kReadingFlags), maxBytes, contents, info);
}

ReadOutcome ReadStateFile(const StateFile& file, size_t maxBytes, std::string* contents,
                          struct stat* info) {
  return ReadOpened(file.Get(), maxBytes, contents, info);
}

bool ReplaceFileAtomically(int directory, const std::string& name, const std::string& contents) {
  std::string temporary;
  standin::UniqueFd file(CreateTemporary(directory, name, &temporary));
  if (!file.valid()) return false;

  struct stat old;
  // Only the nine permission bits carry over: a regular file of mode 0100640 gives 0640. A
  // symbolic link is looked at itself, not its target, and so gets 0644.
  mode_t mode =
      fstatat(directory, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)
          ? (old.st_mode & 0777)
          : 0644;
  // fchmod sets the mode exactly, whereas the mode given to openat is cut by the umask. The fsync
  // must precede the rename, or a crash could leave the name on a file whose data never reached
  // the disk.
  bool written =
      fchmod(file.get(), mode) == 0 && WriteAll(file.get(), contents) && fsync(file.get()) == 0;
  // close can report a write error too, so its result counts. Release gives the descriptor up
  // first, so that the destructor does not close it a second time.
  if (close(file.Release()) != 0) written = false;
  if (!written || renameat(directory, temporary.c_str(), directory, name.c_str()) != 0) {
    // unlinkat may overwrite errno, and the caller needs the reason for the first failure.
    int saved = errno;
    unlinkat(directory, temporary.c_str(), 0);
    errno = saved;
    return false;
  }
  // Readers already see the new contents at this point. A false from here means that the rename
  // may not outlast a crash, not that the old file is still in place.
  return FlushDirectory(directory);
}

void RemoveStaleTemporaries(int directory, const std::string& name) {
  int listing = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* entries = fdopendir(listing);  // takes the descriptor
  if (entries == nullptr) {
    close(listing);
    return;
  }
  int saved = errno;
  while (dirent* entry = readdir(entries)) {
    if (!IsTemporaryOf(entry->d_name, name)) continue;
    struct stat info;
    // The name alone does not prove that a writer here made the entry, so its type and owner must
    // fit as well before it is removed.
    if (fstatat(directory, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode) && info.st_uid == geteuid()) {
      unlinkat(directory, entry->d_name, 0);
    }
  }
  closedir(entries);
  errno = saved;
}

bool FileLock::Acquire(int directory, const std::string& name) {
  // The lock file stays in place after use. Were it removed on release, one writer could hold a
  // lock on the old inode while another locked a new file of the same name.
  const std::string lockName = LockNameOf(name);
  // Read-only is enough for flock; O_NONBLOCK keeps a FIFO in its place from stalling the open.
  descriptor_ = standin::UniqueFd(openat(
      directory, lockName.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!descriptor_.valid()) return false;
  struct stat info;
  if (fstat(descriptor_.get(), &info) != 0) {
    descriptor_ = standin::UniqueFd();
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    // The descriptor is closed before errno is set, so that the close cannot overwrite the reason.
    descriptor_ = standin::UniqueFd();
    errno = EINVAL;
    return false;
  }
  if (!LockExclusiveWithin(descriptor_.get(), LockWaitBound())) {
    descriptor_ = standin::UniqueFd();
    return false;
  }
  return true;
}

std::string StandbyNameOf(const std::string& name) {
  return "." + name + ".standby";
}

bool KeepStandby(int directory, const std::string& name, size_t room) {
  const std::string standby = StandbyNameOf(name);
  struct stat info;
  // st_blocks counts units of 512 bytes, so the default room of 65536 bytes needs at least 128. A
  // second link would be another name whose contents change when the standby is written.
  if (fstatat(directory, standby.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_uid == geteuid() &&
      info.st_blocks * 512 >= static_cast<blkcnt_t>(room)) {
    return true;
  }
  // The standby's own temporaries start with "..a.conf.standby." for the name "a.conf", so a
  // cleanup for the name itself does not match them and they need this one.
  RemoveStaleTemporaries(directory, standby);
  std::string temporary;
  standin::UniqueFd file(CreateTemporary(directory, standby, &temporary));
  if (!file.valid()) return false;
  // posix_fallocate falls back to writing where the file system cannot allocate: either way the
  // blocks are the file's afterwards.
  int failure = room == 0 ? 0 : posix_fallocate(file.get(), 0, static_cast<off_t>(room));
  bool made = failure == 0 && fsync(file.get()) == 0;
  // posix_fallocate returns its error number rather than setting errno. It also rejects a length
  // of zero, which is why a room of 0 skips it.
  if (failure != 0) errno = failure;
  if (close(file.Release()) != 0) made = false;
  if (!made || renameat(directory, temporary.c_str(), directory, standby.c_str()) != 0) {
    int saved = errno;
    unlinkat(directory, temporary.c_str(), 0);
    errno = saved;
    return false;
  }
  return FlushDirectory(directory);
}

bool ReplaceFileFromStandby(int directory, const std::string& name, const std::string& contents) {
  // The limit is the default room. A writer that kept a standby with less must itself hold its
  // contents to that smaller room.
  if (contents.size() > kStandbyBytes) {
    errno = EFBIG;
    return false;
  }
  const std::string standby = StandbyNameOf(name);
  // There is no O_TRUNC, since emptying the file first would give back the very blocks that the
  // standby exists to hold.
  standin::UniqueFd file(
      openat(directory, standby.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return false;
  struct stat info;
  if (fstat(file.get(), &info) != 0) return false;
  // The checks look at the opened descriptor, so the file that passes them is the one written,
  // even if the name is swapped meanwhile.
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != geteuid()) {
    errno = EINVAL;
    return false;
  }
  struct stat old;
  mode_t mode =
      fstatat(directory, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)
          ? (old.st_mode & 0777)
          : 0644;
  // Overwriting allocated blocks and cutting the rest off allocates nothing.
  if (fchmod(file.get(), mode) != 0 || !WriteAll(file.get(), contents) ||
      ftruncate(file.get(), static_cast<off_t>(contents.size())) != 0 || fsync(file.get()) != 0) {
    return false;
  }
  if (close(file.Release()) != 0) return false;
  // The rename uses the standby up: KeepStandby has to make another before the next replacement
  // can count on one.
  if (renameat(directory, standby.c_str(), directory, name.c_str()) != 0) return false;
  return FlushDirectory(directory);
}

bool ReplaceFileEvenWhenFull(int directory, const std::string& name, const std::string& contents) {
  if (ReplaceFileAtomically(directory, name, contents)) return true;
  // ReplaceFileAtomically restores errno after its cleanup, so this still tells a full file system
  // or quota from other failures. If no standby exists either, the caller gets ENOENT from the
  // second attempt instead of ENOSPC.
  if (errno != ENOSPC && errno != EDQUOT) return false;
  return ReplaceFileFromStandby(directory, name, contents);
}

}  // namespace quav_sim
