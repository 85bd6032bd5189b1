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
// How many clients may sync at once when the server accepts several.
inline constexpr int kMostClients = 8;

struct RsyncModule {
  std::string path;         // absolute: the volume's directory, which the daemon chroots into
  std::string secretsFile;  // absolute
  int maxConnections;       // 1 or more
};

// The file's text while the sync server is on: the module, writable, offered to no listing, for
// its user alone, chrooted as the data account with symbolic links munged. Returns false (errno
// EINVAL) when a path holds a character the daemon's configuration cannot carry (a control
// character) or is not absolute.
bool RenderRsyncModule(const RsyncModule& module, std::string* text);

// The file's text while the sync server is off: no module, so the daemon refuses new connections
// to it.
std::string RenderWithdrawnRsyncModule();

}  // namespace quav_sim
