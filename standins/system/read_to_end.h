// Reads a file through its descriptor to its end, within a bound: the one way both stand-ins read
// the small files they trust no further than their size.
#pragma once

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace standin {

// A bound that no file reaches, for reads that trust the file's size.
inline constexpr size_t kAnySize = static_cast<size_t>(-1) / 2;

// Reads what fd holds from its offset to its end into *contents, at most maxBytes of it. Returns
// false (errno set: EFBIG past maxBytes, else the failing call's) with *contents untouched. The
// file's size now only sizes the first read: the file may still change as it is read, so the text
// grows when full and ends where read says. Retries reads that a signal interrupted. Any thread.
inline bool ReadToEnd(int fd, size_t maxBytes, std::string* contents) {
  struct stat info {};
  const size_t hint = fstat(fd, &info) == 0 && info.st_size > 0
                          ? std::min(static_cast<size_t>(info.st_size), maxBytes)
                          : 0;
  std::string text(std::min(hint + 1, maxBytes + 1), '\0');
  size_t length = 0;
  for (;;) {
    if (length == text.size()) text.resize(std::min(text.size() * 2, maxBytes + 1));
    const ssize_t result = read(fd, text.data() + length, text.size() - length);
    if (result < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (result == 0) break;
    length += static_cast<size_t>(result);
    if (length > maxBytes) {
      errno = EFBIG;
      return false;
    }
  }
  text.resize(length);
  contents->swap(text);
  return true;
}

}  // namespace standin
