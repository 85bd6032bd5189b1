// Writes the sync service's rsync module in the daemon's configuration syntax (rsyncd.conf(5)).
#include "standins/appliance/rsync_module.h"

#include <errno.h>

namespace quav_sim {
namespace {

// A parameter's value as the daemon reads it back: it expands %VAR% references (so "%" is doubled)
// and trims blanks at both ends, which an absolute path ending in a name does not have.
bool ConfigurationPath(const std::string& path, std::string* value) {
  if (path.empty() || path.front() != '/' || path.back() == ' ' || path.back() == '\t') {
    errno = EINVAL;
    return false;
  }
  value->clear();
  for (char c : path) {
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) {
      errno = EINVAL;
      return false;
    }
    if (c == '%') *value += '%';
    *value += c;
  }
  return true;
}

}  // namespace

bool RenderRsyncModule(const RsyncModule& module, std::string* text) {
  std::string path;
  std::string secretsFile;
  if (!ConfigurationPath(module.path, &path) ||
      !ConfigurationPath(module.secretsFile, &secretsFile) || module.maxConnections < 1) {
    errno = EINVAL;
    return false;
  }
  *text = "# The sync server is on: the appliance's switch wrote this module.\n";
  *text += std::string("[") + kRsyncModuleName + "]\n";
  *text += "\tpath = " + path + "\n";
  *text +=
      "\tread only = no\n"
      "\tlist = no\n"
      "\tuse chroot = yes\n"
      "\tmunge symlinks = yes\n"
      // The daemon refuses a module that holds this directory of its munged links.
      "\texclude = /rsyncd-munged/\n";
  *text += std::string("\tuid = ") + kDataAccount + "\n";
  *text += std::string("\tgid = ") + kDataAccount + "\n";
  *text += "\tmax connections = " + std::to_string(module.maxConnections) + "\n";
  *text += std::string("\tauth users = ") + kRsyncUser + "\n";
  *text += "\tsecrets file = " + secretsFile + "\n";
  *text += "\tstrict modes = yes\n";
  return true;
}

std::string RenderWithdrawnRsyncModule() {
  return "# The sync server is off: the appliance's switch withdrew its module.\n";
}

}  // namespace quav_sim
