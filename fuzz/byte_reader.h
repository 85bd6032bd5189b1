// Reads a fuzzer's input as a stream of small decisions; past its end every read gives zero.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return position_ >= size_; }
  uint8_t Byte() { return empty() ? 0 : data_[position_++]; }
  uint32_t Word32() {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word = (word << 8) | Byte();
    return word;
  }
  uint64_t Word() {
    uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word = (word << 8) | Byte();
    return word;
  }
  // Up to maxLength raw bytes, NUL bytes included.
  std::string Bytes(size_t maxLength) {
    const size_t length = maxLength == 0 ? 0 : Byte() % (maxLength + 1);
    std::string text;
    for (size_t i = 0; i < length && !empty(); ++i) text += static_cast<char>(Byte());
    return text;
  }
  // Whatever input is left.
  std::string Rest() {
    std::string rest(reinterpret_cast<const char*>(data_) + position_,
                     empty() ? 0 : size_ - position_);
    position_ = size_;
    return rest;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

// Ends the run with a message: libFuzzer records the input as a finding.
[[noreturn]] inline void Fail(const char* what) {
  (void)fprintf(stderr, "%s\n", what);
  abort();
}
