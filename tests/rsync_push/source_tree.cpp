// Writing source folders and comparing files byte for byte.
#include "tests/rsync_push/source_tree.h"

#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

SourceTree::SourceTree() {
  std::string pattern = (fs::temp_directory_path() / "mvx-push-source-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

SourceTree::~SourceTree() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void SourceTree::Write(const std::string& relative, const std::string& contents) const {
  const fs::path path = fs::path(root_) / relative;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

void SourceTree::WriteLarge(const std::string& relative, size_t mebibytes) const {
  constexpr size_t kMebibyte = 1 << 20;
  std::vector<uint64_t> block(kMebibyte / sizeof(uint64_t));
  uint64_t state = 0x9E3779B97F4A7C15u;
  for (uint64_t& word : block) {  // xorshift: cheap bytes that do not repeat within the block
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    word = state;
  }
  const fs::path path = fs::path(root_) / relative;
  fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  for (size_t i = 0; i < mebibytes; ++i) {
    block[0] = i;  // each mebibyte differs from the others
    file.write(reinterpret_cast<const char*>(block.data()),
               static_cast<std::streamsize>(kMebibyte));
  }
}

void SourceTree::WriteEmptyFiles(const std::string& relative, size_t count) const {
  const fs::path directory = fs::path(root_) / relative;
  fs::create_directories(directory);
  for (size_t i = 0; i < count; ++i) {
    std::ofstream(directory / ("f" + std::to_string(i)), std::ios::binary | std::ios::trunc);
  }
}

void SourceTree::WriteRandom(const std::string& relative, size_t mebibytes, uint64_t seed) const {
  std::mt19937_64 generator(seed);
  std::vector<uint64_t> block((1 << 20) / sizeof(uint64_t));
  const fs::path path = fs::path(root_) / relative;
  fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  for (size_t i = 0; i < mebibytes; ++i) {
    for (uint64_t& word : block) word = generator();
    file.write(reinterpret_cast<const char*>(block.data()),
               static_cast<std::streamsize>(block.size() * sizeof(uint64_t)));
  }
}

namespace {

// Whether the receiver's temporary file for name in directory holds at least bytes. One that is
// renamed or removed while it is looked at does not count.
bool TemporaryFileHolds(const std::string& directory, const std::string& name, uintmax_t bytes) {
  const std::string prefix = "." + name + ".";
  std::error_code error;
  for (fs::directory_iterator entry(directory, error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().filename().string().rfind(prefix, 0) != 0) continue;
    std::error_code sizeError;
    const uintmax_t size = entry->file_size(sizeError);
    if (!sizeError && size >= bytes) return true;
  }
  return false;
}

// Reads every event that is there, whatever it says: the sizes are looked at afresh after each
// batch, so an overflowed queue loses nothing either.
void DrainEvents(int watch) {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t count = read(watch, buffer, sizeof(buffer));
    if (count > 0) continue;
    if (count < 0 && errno == EINTR) continue;
    return;  // EAGAIN: nothing more for now
  }
}

}  // namespace

bool WaitForArrival(const std::string& directory, const std::string& name, uintmax_t bytes) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0) return false;
  // Watched before the first look, so that a file created or grown after it wakes the wait.
  bool arrived = inotify_add_watch(watch, directory.c_str(),
                                   IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_CLOSE_WRITE) >= 0 &&
                 TemporaryFileHolds(directory, name, bytes);
  while (!arrived) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd entry{watch, POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    DrainEvents(watch);
    arrived = TemporaryFileHolds(directory, name, bytes);
  }
  close(watch);
  return arrived;
}

std::string DifferenceBetween(const std::string& one, const std::string& other) {
  std::ifstream a(one, std::ios::binary);
  std::ifstream b(other, std::ios::binary);
  if (!a || !b) return "cannot open " + (a ? other : one);
  std::vector<char> left(1 << 16);
  std::vector<char> right(1 << 16);
  for (uint64_t offset = 0;; offset += static_cast<uint64_t>(a.gcount())) {
    a.read(left.data(), static_cast<std::streamsize>(left.size()));
    b.read(right.data(), static_cast<std::streamsize>(right.size()));
    if (a.gcount() != b.gcount() ||
        !std::equal(left.begin(), left.begin() + a.gcount(), right.begin())) {
      std::string difference = other;
      difference += " differs from ";
      difference += one;
      difference += " after byte ";
      difference += std::to_string(offset);
      return difference;
    }
    if (a.gcount() == 0) return std::string();
  }
}
