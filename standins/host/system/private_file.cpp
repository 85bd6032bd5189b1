// Judging a file that the run-as account must neither read, write nor replace.
#include "standins/host/system/private_file.h"

#include <stdexcept>

#include "standins/system/file_permissions.h"

namespace webapi {

void RefuseUnlessPrivate(const std::string& kind, const std::string& one_name_fix,
                         const RunAsAccount& account, const std::string& path,
                         const struct stat& info) {
  auto refuse = [&kind](const std::string& what, const std::string& fix) {
    throw std::runtime_error("unsafe " + kind + ": " + what + "; fix: " + fix);
  };
  const std::string fix = "chown root:root " + path + " && chmod 600 " + path;
  // Checked first because the chown and chmod fix would leave the other names in place.
  if (info.st_nlink != 1) {
    refuse(path + " has " + std::to_string(info.st_nlink) + " names (hard links)", one_name_fix);
  }
  // An owner is refused whatever the mode, even 0000, because it can change the mode itself.
  if (info.st_uid == account.uid) {
    refuse(account.name + " owns " + path + " (" + standin::OwnerAndMode(info) +
               ") and may read or replace it",
           fix);
  }
  const mode_t permissions = PermissionsFor(account, info);
  // 6 is read (4) plus write (2), so execute alone passes. With mode 0640 and an account in the
  // file's group, permissions is 4 and the message says "read "; outside the group it is 0 and the
  // file is accepted.
  if ((permissions & 6) != 0) {
    const char* may = (permissions & 6) == 6   ? "read and write "
                      : (permissions & 4) != 0 ? "read "
                                               : "write ";
    refuse(account.name + " may " + may + path + " (" + standin::OwnerAndMode(info) + ")", fix);
  }
}

}  // namespace webapi
