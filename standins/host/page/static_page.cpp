// Loading the static page's files, and finding one for a request path.
#include "standins/host/page/static_page.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <utility>

#include "standins/host/page/entity_tag.h"
#include "standins/host/system/errno_text.h"
#include "standins/system/read_to_end.h"
#include "standins/system/unique_fd.h"

namespace webapi {

namespace {

std::runtime_error CannotRead(const std::string& directory, const std::string& name) {
  // errno is saved first because building the message allocates and could change it. Callers must
  // come here straight after the failed call.
  const int error = errno;
  return std::runtime_error("cannot read the page file " + directory + "/" + name + ": " +
                            ErrnoText(error));
}

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// Reads a file opened relative to the page directory; false when it is not a regular file.
bool ReadRegularFile(int directory_fd, const std::string& directory, const std::string& name,
                     std::string* content) {
  const standin::UniqueFd file(
      openat(directory_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) {
    if (errno == ELOOP) return false;  // a symbolic link
    throw CannotRead(directory, name);
  }
  const int fd = file.get();
  struct stat info {};
  if (fstat(fd, &info) != 0) throw CannotRead(directory, name);
  if (!S_ISREG(info.st_mode)) return false;
  if (!standin::ReadToEnd(fd, standin::kAnySize, content)) throw CannotRead(directory, name);
  return true;
}

}  // namespace

std::string StaticContentType(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::string();
  // Only the last dot may be a dot: "app.js" passes, while "app.min.js" stops at its first dot and
  // gets no type. The entries "." and ".." fall out in the same way, the first through dot == 0.
  for (size_t i = 0; i < dot; ++i) {
    if (!IsNameCharacter(name[i])) return std::string();
  }
  std::string extension = name.substr(dot + 1);
  if (extension == "html") return "text/html; charset=utf-8";
  if (extension == "css") return "text/css; charset=utf-8";
  if (extension == "js") return "text/javascript; charset=utf-8";
  if (extension == "svg") return "image/svg+xml";
  if (extension == "png") return "image/png";
  if (extension == "ico") return "image/x-icon";
  return std::string();
}

StaticPage StaticPage::Load(const std::string& directory,
                            const std::optional<RunAsAccount>& untrusted) {
  standin::UniqueFd directory_file(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory_file.valid()) {
    const int error = errno;
    throw std::runtime_error("cannot read the page directory " + directory + ": " +
                             ErrnoText(error));
  }
  struct stat info {};
  // The account's own bits, its groups' (supplementary ones included) or the others'.
  if (fstat(directory_file.get(), &info) != 0 ||
      (untrusted &&
       (info.st_uid == untrusted->uid || (PermissionsFor(*untrusted, info) & 2) != 0))) {
    throw std::runtime_error("the page directory " + directory + " can be written by " +
                             (untrusted ? untrusted->name : std::string("its reader")) +
                             "; it must not choose what the host reads as root");
  }
  const int directory_fd = directory_file.get();
  DIR* listing = fdopendir(directory_fd);
  if (listing == nullptr) throw std::runtime_error("cannot read the page directory " + directory);
  directory_file.Release();  // the listing owns it now
  std::unique_ptr<DIR, int (*)(DIR*)> closer(listing, closedir);
  StaticPage page;
  while (dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    std::string type = StaticContentType(name);
    if (type.empty()) continue;
    StaticFile file;
    file.content_type = type;
    if (ReadRegularFile(directory_fd, directory, name, &file.content)) {
      file.entity_tag = StrongEntityTag(file.content);
      page.files_.emplace(name, std::move(file));
    }
  }
  return page;
}

void StaticPage::Add(const std::string& name, StaticFile file) {
  files_.insert_or_assign(name, std::move(file));
}

const StaticFile* StaticPage::Find(const std::string& path) const {
  if (path.empty() || path[0] != '/') return nullptr;
  // The rest of the path is only a key into the loaded files and never reaches the file system, so
  // "/../x" or "/a/b" finds nothing.
  std::string name = path == "/" ? "index.html" : path.substr(1);
  auto found = files_.find(name);
  // The pointer leads into files_, so it is good only while this page lives.
  return found == files_.end() ? nullptr : &found->second;
}

}  // namespace webapi
