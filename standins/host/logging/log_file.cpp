// Appending to the host's log file and starting it afresh at its bound.
#include "standins/host/logging/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "standins/host/system/errno_text.h"
#include "standins/host/system/private_file.h"

namespace webapi {

namespace {

constexpr int kAppendFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC;

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t count = write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;  // a full disk: these lines are lost, the next ones may fit
    bytes.remove_prefix(static_cast<size_t>(count));
  }
}

// The end of the line that starts at from: past its newline, or the end of the text.
size_t LineEnd(std::string_view text, size_t from) {
  size_t newline = text.find('\n', from);
  return newline == std::string_view::npos ? text.size() : newline + 1;
}

}  // namespace

LogFile::LogFile(const std::string& path, size_t bound, const std::optional<RunAsAccount>& account)
    : path_(path), older_path_(path + ".1"), bound_(bound) {
  if (bound < kSmallestBound) {
    throw std::runtime_error("the log file's bound must be at least " +
                             std::to_string(kSmallestBound) + " bytes");
  }
  // O_NONBLOCK: a FIFO put in the file's place must not hold the start up; it is refused below.
  file_.Reset(open(path.c_str(), kAppendFlags | O_CREAT | O_NONBLOCK, 0600));
  if (!file_.valid()) {
    const int error = errno;
    if (error == ELOOP) {
      throw std::runtime_error("unsafe log file: " + path +
                               " is a symbolic link; fix: name the file itself, or a new one");
    }
    throw std::runtime_error("cannot open the log file " + path + ": " + ErrnoText(error));
  }
  struct stat info {};
  if (fstat(file_.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    throw std::runtime_error("the log file " + path + " is no regular file");
  }
  if (account) {
    RefuseUnlessPrivate("log file",
                        "let the host start a fresh log: mv " + path + " " + path + ".old",
                        *account, path, info);
  }
  // Writes to a regular file never wait anyway; the flag only guarded the open.
  (void)fcntl(file_.get(), F_SETFL, O_APPEND);
}

void LogFile::Write(std::string_view lines) {
  if (!file_.valid()) return;
  struct stat info {};
  size_t size = fstat(file_.get(), &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
  while (!lines.empty()) {
    const size_t room = size < bound_ ? bound_ - size : 0;
    // The whole lines that fit in what is left of the bound, to go in one write.
    size_t fitting = 0;
    for (size_t end = LineEnd(lines, 0); end <= room; end = LineEnd(lines, end)) {
      fitting = end;
      if (end == lines.size()) break;
    }
    if (fitting > 0) {
      WriteAll(file_.get(), lines.substr(0, fitting));
      size += fitting;
      lines.remove_prefix(fitting);
      continue;
    }
    if (size > 0) {
      StartAfresh();
      size = 0;
      continue;
    }
    // One line longer than the whole bound: its head, still ended as a line.
    std::string head(lines.substr(0, bound_ - 1));
    head += '\n';
    WriteAll(file_.get(), head);
    size += head.size();
    lines.remove_prefix(LineEnd(lines, 0));
  }
}

void LogFile::StartAfresh() {
  if (rename(path_.c_str(), older_path_.c_str()) == 0) {
    // O_EXCL: the name must be free, so no file or link that someone put there is written to.
    standin::UniqueFd fresh(open(path_.c_str(), kAppendFlags | O_CREAT | O_EXCL, 0600));
    if (fresh.valid()) {
      file_ = std::move(fresh);
      return;
    }
    (void)rename(older_path_.c_str(), path_.c_str());
  }
  // No fresh file could be had: the older lines go, the bound holds.
  if (ftruncate(file_.get(), 0) != 0) {
    // Nothing left to keep the bound by: this file takes no more lines.
    file_.Reset(-1);
  }
}

}  // namespace webapi
