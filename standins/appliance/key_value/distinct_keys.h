// Tells whether the keys of a file are all different, in time linear in their number whatever they
// are. A handful of keys is compared pair by pair, which costs a bounded number of comparisons.
// More are hashed with a key drawn for each check, so that whoever writes the file (the
// unprivileged account writes the map) cannot choose keys that collide, and the hashes are sorted
// by radix, so that only keys of equal hash are ever compared.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <string_view>
#include <vector>

namespace quav_sim {

// One check, over keys added one by one. Not shared between threads.
class DistinctKeys {
 public:
  // Up to this many keys are compared pair by pair: at most 120 comparisons of keys of at most
  // 255 bytes, cheaper than drawing the secret and clearing the sort's counts.
  static constexpr size_t kMostComparedPairwise = 16;

  // expected: about how many keys will be added.
  explicit DistinctKeys(size_t expected) : expected_(expected) {}

  // Adds key, which the caller numbers number; its bytes stay where they are until the check is
  // done.
  void Add(std::string_view key, uint32_t number);

  // Whether no two of the keys added are equal; keyAt(number) gives back the key added under
  // number (as a std::string_view). Each key is looked at a bounded number of times, but for the
  // few whose hashes chance makes equal.
  template <typename KeyAt>
  bool AllDistinct(KeyAt keyAt) {
    if (count_ <= kMostComparedPairwise) {
      for (size_t later = 1; later < count_; ++later) {
        for (size_t earlier = 0; earlier < later; ++earlier) {
          if (keyAt(fewNumbers_[earlier]) == keyAt(fewNumbers_[later])) return false;
        }
      }
      return true;
    }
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
  void HashTheFew();
  // The entries in order of their hashes.
  const std::vector<uint64_t>& SortedByHash();

  size_t expected_;
  size_t count_ = 0;
  // The first keys' numbers, and their bytes for hashing them once there are more.
  std::array<uint32_t, kMostComparedPairwise> fewNumbers_{};
  std::array<std::string_view, kMostComparedPairwise> few_{};
  // Beyond them, where the keys' polynomials are evaluated: secret, drawn once there are more than
  // the few, below 2^31.
  uint64_t base_ = 0;
  std::vector<uint64_t> entries_;  // per key: its hash in the high half, its number in the low half
  std::vector<uint64_t> scratch_;  // for the sort
};

}  // namespace quav_sim
