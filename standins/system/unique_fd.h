// Owns one file descriptor and closes it on destruction, keeping the errno of an earlier failure.
// For both stand-ins: the host and the appliance.
#pragma once

#include <errno.h>
#include <unistd.h>

namespace standin {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int descriptor) : descriptor_(descriptor) {}
  UniqueFd(UniqueFd&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset(other.descriptor_);
      other.descriptor_ = -1;
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(-1); }

  int get() const { return descriptor_; }
  bool valid() const { return descriptor_ >= 0; }

  // Gives the descriptor up without closing it.
  int Release() {
    int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
  }

  // Closes the descriptor held (if any) and takes descriptor instead.
  void Reset(int descriptor) {
    if (descriptor_ >= 0) {
      int saved = errno;
      close(descriptor_);
      errno = saved;
    }
    descriptor_ = descriptor;
  }

 private:
  int descriptor_ = -1;
};

}  // namespace standin
