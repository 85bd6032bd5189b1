// Writes the sync service's rsync module in the daemon's configuration syntax (rsyncd.conf(5)).
#include "standins/appliance/rsync/rsync_module.h"

#include <errno.h>

namespace quav_sim {
namespace {

// A parameter's value as the daemon reads it back: it trims blanks at both ends, which an absolute
// path ending in a name does not have, and replaces %NAME% by the environment variable NAME, with
// no way to escape a "%", so a path holding one is refused.
bool ConfigurationPath(const std::string& path, std::string* value) {
  if (path.empty() || path.front() != '/' || path.back() == ' ' || path.back() == '\t') {
    errno = EINVAL;
    return false;
  }
  for (char c : path) {
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7f || c == '%') {
      errno = EINVAL;
      return false;
    }
  }
  *value = path;
  return true;
}

// A word of the shell command line that the daemon runs through /bin/sh, quoted so that the shell
// takes it as it stands.
std::string ShellWord(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

bool RenderRsyncModule(const RsyncModule& module, std::string* text) {
  std::string volume;
  std::string secretsFile;
  std::string admission;
  std::string lockFile;
  if (!ConfigurationPath(module.volumeDirectory, &volume) ||
      !ConfigurationPath(module.secretsFile, &secretsFile) ||
      !ConfigurationPath(module.admission, &admission) ||
      !ConfigurationPath(module.lockFile, &lockFile) || module.clients < 1) {
    errno = EINVAL;
    return false;
  }
  *text = "# The sync server is on: the appliance's switch wrote this module.\n";
  *text += std::string("[") + kRsyncModuleName + "]\n";
  // "/./" divides the chroot (the volume's directory) from the folder served inside it.
  *text += "\tpath = " + volume + "/./" + kSyncFolderName + "\n";
  *text +=
      "\tread only = no\n"
      "\tlist = no\n"
      "\tuse chroot = yes\n"
      "\tmunge symlinks = yes\n"
      // A folder sent without its owner's rights (mode 000 at the top) would shut every later
      // transfer out of it.
      "\tincoming chmod = Du+rwx\n"
      // What an interrupted transfer received is kept only in a partial directory
      // (--partial-dir), never renamed over the file or written into it: a session that ends
      // late would otherwise leave its part where a newer push had landed the whole file.
      "\trefuse options = partial inplace append\n";
  *text += std::string("\tuid = ") + kDataAccount + "\n";
  *text += std::string("\tgid = ") + kDataAccount + "\n";
  *text += "\tmax connections = " + std::to_string(kMostConnections) + "\n";
  *text += "\tpre-xfer exec = " + ShellWord(admission) + " " + ShellWord(lockFile) + " " +
           std::to_string(module.clients) + "\n";
  *text += std::string("\tauth users = ") + kRsyncUser + "\n";
  *text += "\tsecrets file = " + secretsFile + "\n";
  *text += "\tstrict modes = yes\n";
  return true;
}

std::string RenderWithdrawnRsyncModule() {
  return "";
}

}  // namespace quav_sim
