// A keyed polynomial hash over the field of 2^31 - 1 elements, and a radix sort of the hashes.
//
// Two different keys of at most n bytes hash alike for at most n / 3 + 1 of the 2^31 - 1 possible
// secret bases (their difference is a nonzero polynomial of that degree), so no set of keys has
// more equal hashes than chance gives. 64-bit words hold every product, on 32-bit processors too.
#include "standins/appliance/key_value/distinct_keys.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace quav_sim {
namespace {

constexpr uint64_t kPrime = (uint64_t{1} << 31) - 1;

// a * b mod kPrime, for a below 2^32 and b below kPrime.
uint64_t MultiplyModPrime(uint64_t a, uint64_t b) {
  uint64_t value = a * b;
  value = (value & kPrime) + (value >> 31);
  value = (value & kPrime) + (value >> 31);
  return value >= kPrime ? value - kPrime : value;
}

uint64_t SecretBase() {
  uint64_t word = 0;
  if (getrandom(&word, sizeof(word), 0) != static_cast<ssize_t>(sizeof(word))) {
    throw std::runtime_error("getrandom failed");
  }
  return word % (kPrime - 1) + 1;
}

}  // namespace

void DistinctKeys::Add(std::string_view key, uint32_t number) {
  if (count_ < kMostComparedPairwise) {
    few_[count_] = key;
    fewNumbers_[count_] = number;
    ++count_;
    return;
  }
  if (count_ == kMostComparedPairwise) HashTheFew();
  ++count_;
  entries_.push_back((Hash(key) << 32) | number);
}

// One key too many for pairs: from now on each is hashed as it comes, the few first.
void DistinctKeys::HashTheFew() {
  base_ = SecretBase();
  entries_.reserve(expected_ > count_ ? expected_ : count_ + 1);
  for (size_t first = 0; first < kMostComparedPairwise; ++first) {
    entries_.push_back((Hash(few_[first]) << 32) | fewNumbers_[first]);
  }
}

// The key's bytes, three to an element of the field, the last one to two of them with the key's
// length above them, as the coefficients of a polynomial evaluated at the secret base: two keys
// give the same polynomial only when they are equal (keys of different lengths differ in the last
// coefficient, which stays below 2^24).
uint64_t DistinctKeys::Hash(std::string_view key) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
  const size_t size = key.size();
  uint64_t hash = 0;
  size_t at = 0;
  for (; at + 3 <= size; at += 3) {
    const uint64_t element =
        bytes[at] | (uint64_t{bytes[at + 1]} << 8) | (uint64_t{bytes[at + 2]} << 16);
    hash = MultiplyModPrime(hash + element, base_);
  }
  uint64_t last = uint64_t{size} << 16;  // size is at most 255
  for (size_t shift = 0; at < size; ++at, shift += 8) last |= uint64_t{bytes[at]} << shift;
  return MultiplyModPrime(hash + last, base_);
}

// Least significant digit first: the 31-bit hash as three 11-bit digits, counted in one pass, then
// one stable scatter per digit.
const std::vector<uint64_t>& DistinctKeys::SortedByHash() {
  constexpr int kDigitBits = 11;
  constexpr int kDigits = 3;
  constexpr size_t kRadix = size_t{1} << kDigitBits;
  const auto digitOf = [](uint64_t entry, int digit) {
    return static_cast<size_t>((entry >> (32 + digit * kDigitBits)) & (kRadix - 1));
  };
  std::vector<std::array<size_t, kRadix>> starts(kDigits);
  for (uint64_t entry : entries_) {
    for (int digit = 0; digit < kDigits; ++digit) ++starts[digit][digitOf(entry, digit)];
  }
  // Every slot of the scratch is written before it is read.
  scratch_.resize(entries_.size());
  uint64_t* from = entries_.data();
  uint64_t* to = scratch_.data();
  for (int digit = 0; digit < kDigits; ++digit) {
    size_t next = 0;
    for (size_t& start : starts[digit]) next += std::exchange(start, next);
    for (size_t i = 0; i < entries_.size(); ++i) {
      to[starts[digit][digitOf(from[i], digit)]++] = from[i];
    }
    std::swap(from, to);
  }
  // An odd number of scatters leaves the sorted entries in the scratch.
  if (from != entries_.data()) std::copy(from, from + entries_.size(), entries_.data());
  return entries_;
}

}  // namespace quav_sim
