// Writing source folders and comparing files byte for byte.
#include "tests/rsync_push/source_tree.h"

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>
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

bool WaitForArrival(const std::string& directory, const std::string& name, uintmax_t bytes) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error)) {
      const std::string found = entry.path().filename().string();
      if (found.rfind("." + name + ".", 0) == 0 && entry.file_size(error) >= bytes) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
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
