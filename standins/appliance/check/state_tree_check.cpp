// Walks the state tree and its parents with lstat, and judges each entry by the account's ids.
#include "standins/appliance/check/state_tree_check.h"

#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "standins/appliance/check/state_layout.h"
#include "standins/appliance/files/state_paths.h"
#include "standins/appliance/files/text_file.h"
#include "standins/appliance/rsync/rsync_module.h"
#include "standins/system/file_permissions.h"

namespace quav_sim {
namespace {

namespace fs = std::filesystem;

struct stat StatOf(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    const int error = errno;
    throw std::runtime_error("cannot inspect " + path +
                             " in the state tree: " + std::generic_category().message(error));
  }
  return info;
}

mode_t BitsFor(const AccountIds& ids, const struct stat& info) {
  return standin::PermissionBits(ids.uid, ids.groups, info);
}

std::string Describe(const struct stat& info) {
  return standin::OwnerAndMode(info);
}

[[noreturn]] void Refuse(const std::string& what, const std::string& fix) {
  throw std::runtime_error("unsafe state tree: " + what + "; fix: " + fix);
}

// Every directory from "/" down to state, which must be reachable and must not let the account
// swap the next step of the way.
void CheckWayTo(const fs::path& state, const AccountIds& ids) {
  std::vector<fs::path> way{state.root_path()};
  for (const fs::path& part : state.relative_path()) {
    if (!part.empty()) way.push_back(way.back() / part);
  }
  for (size_t i = 0; i < way.size(); ++i) {
    const std::string directory = way[i].string();
    struct stat info = StatOf(directory);
    if ((BitsFor(ids, info) & 1) == 0) {
      Refuse("the account " + ids.name + " cannot reach the state directory " + state.string() +
                 " through " + directory + " (" + Describe(info) + ")",
             "keep the state directory where " + ids.name +
                 " can reach it, e.g. under /var/lib, rather than loosen " + directory);
    }
    if (i + 1 == way.size()) return;
    const std::string next = way[i + 1].string();
    struct stat child = StatOf(next);
    // In a sticky directory only the owners of it and of an entry may rename that entry.
    const bool may_write = (BitsFor(ids, info) & 2) != 0;
    const bool sticky = (info.st_mode & S_ISVTX) != 0 && info.st_uid != ids.uid;
    // A refusal's message is built once, as it ends the walk by throwing.
    // NOLINTBEGIN(performance-inefficient-string-concatenation)
    if (may_write && sticky && child.st_uid == ids.uid) {
      Refuse(ids.name + " owns " + next + " (" + Describe(child) + ") in the shared directory " +
                 directory + ", and so may replace it",
             "chown root:root " + next);
    }
    if (may_write && !sticky) {
      Refuse(
          ids.name + " may write " + directory + " (" + Describe(info) + ") and so replace " + next,
          "chown root:root " + directory + " && chmod go-w " + directory +
              ", or keep the state directory elsewhere");
    }
    // NOLINTEND(performance-inefficient-string-concatenation)
  }
}

// An entry on root's side of the tree: the account may neither own nor write it.
void CheckRootsEntry(const std::string& path, const struct stat& info, const AccountIds& ids) {
  bool owned = info.st_uid == ids.uid;
  bool writable =
      !S_ISLNK(info.st_mode) && (BitsFor(ids, info) & 2) != 0;  // a link's bits mean nothing
  if (!owned && !writable) return;
  Refuse(ids.name + " may " + (owned ? "own" : "write") + " " + path + " (" + Describe(info) +
             "), which only root may change",
         S_ISLNK(info.st_mode) ? "chown -h root:root " + path
                               : "chown root:root " + path + " && chmod go-w " + path);
}

// An entry of the account's directory: one of the files that the platform's unprivileged steps
// write there (the map, its lock, the map's temporaries), a regular file of the account's with one
// name. Root writes nothing there; what else the directory held would be a file of root's handed
// over to the account, or one that the account keeps for root to pick up.
void CheckAccountsEntry(const std::string& path, const std::string& name, const std::string& map,
                        const struct stat& info, const AccountIds& ids) {
  const std::string remove = "rm -r " + path + " (a missing map is an empty one)";
  // Root opens nothing else in the account's directory, so whatever else the account leaves there
  // steers nothing, and must not stop the appliance from starting.
  if (name != map && name != LockNameOf(map) && !IsTemporaryOf(name, map)) return;
  if (!S_ISREG(info.st_mode)) {
    Refuse(path + " (" + Describe(info) + ") is no regular file", remove);
  }
  if (info.st_nlink != 1) {
    Refuse(path + " (" + Describe(info) + ") has " + std::to_string(info.st_nlink) +
               " names: a hard link of a file kept elsewhere",
           remove);
  }
  if (info.st_uid != ids.uid) {
    Refuse(path + " (" + Describe(info) + ") does not belong to " + ids.name +
               ", whose directory holds it",
           remove);
  }
}

// What the account may do with a path beyond what the layout's mode gives everyone but root.
std::string UseBeyond(mode_t bits, bool directory) {
  if ((bits & 4) != 0) return directory ? "list" : "read";
  if ((bits & 2) != 0) return "write";
  return directory ? "enter" : "run";
}

// Root's paths of the layout (passwords, locks, the volumes' directory) are open to the account
// no further than their mode opens them to everyone but root.
void CheckAgainstLayout(const fs::path& root, const AccountIds& ids) {
  for (const LayoutEntry& entry : StateLayout()) {
    if (entry.accounts || !entry.mode) continue;
    const std::string path = (root / entry.path).lexically_normal().string();
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) continue;
      StatOf(path);  // throws with the reason
    }
    if (S_ISLNK(info.st_mode)) continue;  // a link's bits mean nothing
    const mode_t beyond = BitsFor(ids, info) & ~(*entry.mode & 7);
    if (beyond == 0) continue;
    char mode[8];
    (void)std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(*entry.mode));
    // A refusal's message is built once, as it ends the check by throwing.
    // NOLINTBEGIN(performance-inefficient-string-concatenation)
    Refuse(ids.name + " may " + UseBeyond(beyond, S_ISDIR(info.st_mode)) + " " + path + " (" +
               Describe(info) + "), which the state's layout keeps at mode " + mode,
           "chown root:root " + path + " && chmod " + mode + " " + path);
    // NOLINTEND(performance-inefficient-string-concatenation)
  }
}

// A volume's directory: root's, the rsync daemon's chroot for its transfers, which reads paths
// there (/etc, /root, /rsyncd-munged) after chrooting; so neither the account nor the data account,
// which the transfers run as, may own or write it.
void CheckVolume(const std::string& path, const struct stat& info, const AccountIds& ids,
                 const std::optional<AccountIds>& data) {
  if (!S_ISDIR(info.st_mode)) {
    Refuse(path + " (" + Describe(info) + ") must be a volume's directory",
           "rm " + path + " and run scripts/prepare-state, which makes it");
  }
  CheckRootsEntry(path, info, ids);
  if (!data || (info.st_uid != data->uid && (BitsFor(*data, info) & 2) == 0)) return;
  Refuse(data->name + " may " + (info.st_uid == data->uid ? "own" : "write") + " " + path + " (" +
             Describe(info) + "), the rsync transfers' chroot, which only root may change",
         "run scripts/prepare-state, which makes it root's and moves what clients pushed into " +
             path + "/" + kSyncFolderName);
}

// A volume's sync folder: the top of the tree that clients send, the data account's. It must be a
// directory, not the account's; its mode is the clients' to choose, and it is never entered.
void CheckSyncFolder(const std::string& path, const struct stat& info, const AccountIds& ids) {
  if (S_ISDIR(info.st_mode) && info.st_uid != ids.uid) return;
  Refuse(
      path + " (" + Describe(info) + ") must be a sync folder that " + ids.name + " does not own",
      "rm " + path + " and run scripts/prepare-state, which gives the sync folder to " +
          "the sync service's data account");
}

// The sync service's data account, when there is one (a tree prepared without root has none).
std::optional<AccountIds> DataAccountIds() {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwnam_r(kDataAccount, &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return std::nullopt;
  }
  return LookUpAccountIds(kDataAccount);
}

}  // namespace

void CheckStateTree(const std::string& state, const AccountIds& account) {
  fs::path root = fs::path(state).lexically_normal();
  if (root.has_relative_path() && root.filename().empty()) root = root.parent_path();  // "/x/"
  if (!root.is_absolute()) {
    throw std::runtime_error("the state directory must be an absolute path: " + state);
  }
  CheckWayTo(root, account);
  CheckRootsEntry(root.string(), StatOf(root.string()), account);

  const fs::path map = root / fs::path(kServiceMapPath).relative_path();
  const fs::path accounts_directory = map.parent_path();
  const fs::path volumes_directory = root / kVolumesDirectory;
  const std::optional<AccountIds> data = DataAccountIds();
  fs::recursive_directory_iterator walk(root);  // follows no link
  for (auto entry = fs::begin(walk); entry != fs::end(walk); ++entry) {
    const std::string path = entry->path().string();
    struct stat info = StatOf(path);
    if (entry->path().parent_path() == accounts_directory) {
      CheckAccountsEntry(path, entry->path().filename().string(), map.filename().string(), info,
                         account);
      entry.disable_recursion_pending();
      continue;
    }
    if (entry->path() == accounts_directory && S_ISDIR(info.st_mode)) continue;  // the account's
    if (entry->path().parent_path() == volumes_directory) {
      CheckVolume(path, info, account, data);
      continue;
    }
    if (entry->path().parent_path().parent_path() == volumes_directory) {
      if (entry->path().filename() == kSyncFolderName) {
        entry.disable_recursion_pending();  // the clients' tree
        CheckSyncFolder(path, info, account);
        continue;
      }
      if (data) CheckRootsEntry(path, info, *data);
    }
    CheckRootsEntry(path, info, account);
  }
  CheckAgainstLayout(root, account);
}

}  // namespace quav_sim
