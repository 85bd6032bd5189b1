// Reading the operator's notice, and judging its file for the run-as account.
#include "standins/host/page/page_notice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "standins/host/page/entity_tag.h"
#include "standins/host/system/errno_text.h"
#include "standins/system/file_permissions.h"
#include "standins/system/read_to_end.h"
#include "standins/system/unique_fd.h"

namespace webapi {

namespace {

[[noreturn]] void Refuse(const std::string& what, const std::string& fix) {
  throw std::runtime_error("unsafe page notice: " + what + "; fix: " + fix);
}

std::runtime_error TooLarge(const std::string& path) {
  return std::runtime_error("the page notice " + path + " holds more than " +
                            std::to_string(kPageNoticeMaxBytes) + " bytes");
}

// What the account could do to the notice it must not: lead root to a file of its choice, or
// change what every client is told.
void RefuseUnlessChosenByRoot(const RunAsAccount& account, const std::string& path,
                              const struct stat& info) {
  if (info.st_nlink != 1) {
    Refuse(path + " has " + std::to_string(info.st_nlink) + " names (hard links)",
           "keep the notice in a file of its own: cp " + path + " NEW");
  }
  if (info.st_uid == account.uid) {
    Refuse(account.name + " owns " + path + " (" + standin::OwnerAndMode(info) + ")",
           "chown root:root " + path);
  }
  if ((PermissionsFor(account, info) & 2) != 0) {
    Refuse(account.name + " may write " + path + " (" + standin::OwnerAndMode(info) + ")",
           "chmod go-w " + path);
  }
}

}  // namespace

StaticFile ReadPageNotice(const std::string& path, const std::optional<RunAsAccount>& untrusted) {
  // O_NONBLOCK: a FIFO in its place must not hold the start; it is refused below.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (untrusted ? O_NOFOLLOW : 0);
  const standin::UniqueFd file(open(path.c_str(), flags));
  if (!file.valid()) {
    const int error = errno;
    if (error == ELOOP && untrusted) Refuse(path + " is a symbolic link", "name the file itself");
    throw std::runtime_error("cannot read the page notice " + path + ": " + ErrnoText(error));
  }
  struct stat info {};
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    throw std::runtime_error("the page notice " + path + " is no regular file");
  }
  if (untrusted) RefuseUnlessChosenByRoot(*untrusted, path, info);
  if (info.st_size > static_cast<off_t>(kPageNoticeMaxBytes)) throw TooLarge(path);
  StaticFile notice;
  notice.content_type = "text/plain; charset=utf-8";
  // Bounded again: the file may grow while it is read.
  if (!standin::ReadToEnd(file.get(), kPageNoticeMaxBytes, &notice.content)) {
    const int error = errno;
    if (error == EFBIG) throw TooLarge(path);
    throw std::runtime_error("cannot read the page notice " + path + ": " + ErrnoText(error));
  }
  notice.entity_tag = StrongEntityTag(notice.content);
  return notice;
}

}  // namespace webapi
