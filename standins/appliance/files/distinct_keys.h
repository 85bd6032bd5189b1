// Tells whether the keys of a file are all different, in time linear in their number whatever they
// are: each key's hash is keyed with a secret drawn for each check, so that whoever writes the file
// (the unprivileged account writes the map) cannot choose keys that collide, and the hashes are
// sorted by radix, so that only keys of equal hash are ever compared.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string_view>
#include <vector>

namespace quav_sim {

// One check, over keys added one by one. Not shared between threads.
class DistinctKeys {
 public:
  explicit DistinctKeys(size_t expected);

  // Adds key under the caller's number for it.
  void Add(std::string_view key, uint32_t number);

  // Whether no two of the keys added are equal; keyAt(number) gives back the key added under
  // number.
  template <typename KeyAt>
  bool AllDistinct(KeyAt keyAt) {
    const std::vector<uint64_t>& sorted = SortedByHash();
    for (size_t later = 1; later < sorted.size(); ++later) {
      for (size_t earlier = later;
           earlier-- > 0 && HashOf(sorted[earlier]) == HashOf(sorted[later]);) {
        if (keyAt(NumberOf(sorted[earlier])) == keyAt(NumberOf(sorted[later]))) return false;
      }
    }
    return true;
  }

 private:
  static uint32_t HashOf(uint64_t entry) { return static_cast<uint32_t>(entry >> 32); }
  static uint32_t NumberOf(uint64_t entry) { return static_cast<uint32_t>(entry); }
  uint64_t Hash(std::string_view key) const;
  // The entries in order of their hashes.
  const std::vector<uint64_t>& SortedByHash();

  uint64_t base_;                  // where the keys' polynomials are evaluated: secret, below 2^31
  std::vector<uint64_t> entries_;  // per key: its hash in the high half, its number in the low half
  std::vector<uint64_t> scratch_;  // for the sort
};

}  // namespace quav_sim
