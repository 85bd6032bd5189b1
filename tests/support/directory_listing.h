// What a directory holds, for tests that compare it with what they expect.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// The names of the entries of a directory, sorted, one per line; "" for an empty one.
inline std::string ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string listing;
  for (const std::string& name : names) listing += name + "\n";
  return listing;
}
