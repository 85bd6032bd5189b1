// Folders for the tests to push: a temporary directory of files the test writes, and comparisons
// of what arrived.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

class SourceTree {
 public:
  SourceTree();  // a new, empty directory
  ~SourceTree();
  SourceTree(const SourceTree&) = delete;
  SourceTree& operator=(const SourceTree&) = delete;

  const std::string& root() const { return root_; }
  // Writes a file below the root (directories made as needed).
  void Write(const std::string& relative, const std::string& contents) const;
  // Writes a file of bytes that no two of its mebibytes share.
  void WriteLarge(const std::string& relative, size_t mebibytes) const;
  // Makes count empty files in the directory relative (made as needed).
  void WriteEmptyFiles(const std::string& relative, size_t count) const;
  // Writes a file of pseudo-random bytes drawn from seed: no block of it matches another, so that
  // what a transfer sends is what it could not find at the receiver.
  void WriteRandom(const std::string& relative, size_t mebibytes, uint64_t seed) const;

 private:
  std::string root_;
};

// Waits until the receiver's temporary file for name in directory (".name.XXXXXX") holds at least
// bytes: some of a transfer has arrived. The receiver says nothing of its progress, but the kernel
// tells of each file made, written or renamed in directory (inotify), so this looks again after
// each; false after a bound.
bool WaitForArrival(const std::string& directory, const std::string& name, uintmax_t bytes);

// Empty when the two regular files hold the same bytes; otherwise what differs.
std::string DifferenceBetween(const std::string& one, const std::string& other);
