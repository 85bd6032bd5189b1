// Makes a directory under a temporary name, hands it over by descriptor and renames it into place.
#include "standins/appliance/files/new_directory.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "standins/appliance/files/text_file.h"
#include "standins/system/unique_fd.h"

namespace quav_sim {
namespace {

constexpr int kAttempts = 100;

// A killed maker's temporary directory is empty (nothing but the maker knew its name), and rmdir
// removes nothing else: a directory that holds anything stays.
void RemoveStaleTemporaryDirectories(int directory, const std::string& name) {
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
    if (fstatat(directory, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(info.st_mode)) {
      unlinkat(directory, entry->d_name, AT_REMOVEDIR);
    }
  }
  closedir(entries);
  errno = saved;
}

bool MakeTemporaryDirectory(int directory, const std::string& name, std::string* temporary) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (!PickTemporaryName(name, temporary)) return false;
    // Closed to everyone but root until it has its owner and mode.
    if (mkdirat(directory, temporary->c_str(), 0700) == 0) return true;
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

}  // namespace

bool MakeOwnedDirectory(int directory, const std::string& name, uid_t owner, gid_t group,
                        mode_t mode) {
  RemoveStaleTemporaryDirectories(directory, name);
  std::string temporary;
  if (!MakeTemporaryDirectory(directory, name, &temporary)) return false;
  standin::UniqueFd made(
      openat(directory, temporary.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // fsync of the new directory makes its owner and mode durable before its name is.
  const bool handedOver = made.valid() && fchown(made.get(), owner, group) == 0 &&
                          fchmod(made.get(), mode) == 0 && fsync(made.get()) == 0;
  if (!handedOver ||
      renameat2(directory, temporary.c_str(), directory, name.c_str(), RENAME_NOREPLACE) != 0) {
    int saved = errno;
    unlinkat(directory, temporary.c_str(), AT_REMOVEDIR);
    errno = saved;
    return false;
  }
  return FlushDirectory(directory);
}

}  // namespace quav_sim
