// The sync service's module of the rsync daemon, as the text of the file that the daemon's own
// configuration includes and re-reads at each new connection.
#pragma once

#include <string>

namespace quav_sim {

// The module's name, and the one user it lets in (with the password of the secrets file).
inline constexpr char kRsyncModuleName[] = "mvx";
inline constexpr char kRsyncUser[] = "mvx";
// The account that the module's transfers run as, and that owns what they write: a system account
// of its own, so that neither root nor the host's unprivileged account owns a byte a client sent.
inline constexpr char kDataAccount[] = "mvxdata";
// The folder of a volume's directory that the module serves, the data account's: pushed folders
// land in it. The volume's directory above it, root's, is the transfers' chroot, so nothing a
// client sends can reach the paths the daemon reads there after chrooting (/etc, /root,
// /rsyncd-munged).
inline constexpr char kSyncFolderName[] = "mvx";
// How many authenticated clients may sync at once when the server accepts several.
inline constexpr int kMostClients = 8;
// The daemon's "max connections", which it counts before a client authenticates: a bound no
// machine reaches, so that connections that never authenticate (each ended by the daemon's
// timeout) cannot keep a client out. The clients are counted after authentication, by the
// admission program.
inline constexpr int kMostConnections = 1000000;

struct RsyncModule {
  std::string volumeDirectory;  // absolute: the volume's directory, root's, the chroot
  std::string secretsFile;      // absolute
  std::string admission;        // absolute: the program that admits authenticated clients
  std::string lockFile;         // absolute: the daemon's lock file, which connections hold open
  int clients;                  // 1 or more: authenticated clients admitted at once
};

// The file's text while the sync server is on: the module, writable, offered to no listing, for
// its user alone, chrooted into the volume's directory and serving its folder kSyncFolderName as
// the data account, with symbolic links munged and the folders it receives kept enterable by their
// owner, refusing the client options that would put an interrupted transfer's part in a file's
// place (--partial, --inplace, --append: --partial-dir resumes safely); the admission program runs
// after authentication and refuses a client over the limit.
// Returns false (errno EINVAL) when a path holds a character the daemon's configuration cannot
// carry (a control character, or "%", which it would take for a variable) or is not absolute.
bool RenderRsyncModule(const RsyncModule& module, std::string* text);

// The file's text while the sync server is off: nothing, so the daemon refuses new connections to
// the module. Empty, so that withdrawing the module allocates no block of a full file system.
std::string RenderWithdrawnRsyncModule();

}  // namespace quav_sim
