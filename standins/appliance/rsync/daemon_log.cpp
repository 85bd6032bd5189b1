// Bounding the daemon's log by copying it aside and emptying it in place.
#include "standins/appliance/rsync/daemon_log.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "standins/system/unique_fd.h"

namespace quav_sim {

bool KeepDaemonLogWithin(const std::string& path, size_t maxBytes, bool* rotated) {
  *rotated = false;
  // One read-write descriptor serves both the copy and the emptying, so both act on the same file
  // even if path is renamed meanwhile.
  standin::UniqueFd log(open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!log.valid()) return errno == ENOENT;
  struct stat info {};
  if (fstat(log.get(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return false;
  }
  if (static_cast<size_t>(info.st_size) <= maxBytes) return true;
  const std::string olderPath = path + ".1";
  standin::UniqueFd older(
      open(olderPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  // The mode given to open() counts only when the file is created; fchmod also covers an older
  // copy that already exists.
  if (!older.valid() || fchmod(older.get(), 0600) != 0) return false;
  // The newest lines: from the first whole line within the last maxBytes.
  off_t offset = info.st_size - static_cast<off_t>(maxBytes);
  char chunk[4096];
  while (offset < info.st_size) {
    // With 10000 bytes and a bound of 4096 the search starts at 5904; a newline at 6000 makes the
    // copy start at 6001.
    const ssize_t got = pread(log.get(), chunk, sizeof(chunk), offset);
    if (got <= 0) return false;
    const void* newline = memchr(chunk, '\n', static_cast<size_t>(got));
    if (newline != nullptr) {
      offset += static_cast<const char*>(newline) - chunk + 1;
      break;
    }
    offset += got;
  }
  while (offset < info.st_size) {
    // sendfile advances offset itself, so a retry resumes where it stopped. Ending at the size
    // read earlier keeps lines appended meanwhile from pushing the copy over the bound.
    ssize_t copied =
        sendfile(older.get(), log.get(), &offset, static_cast<size_t>(info.st_size - offset));
    if (copied < 0 && errno == EINTR) continue;
    if (copied <= 0) return false;
  }
  *rotated = ftruncate(log.get(), 0) == 0;
  return *rotated;
}

}  // namespace quav_sim
