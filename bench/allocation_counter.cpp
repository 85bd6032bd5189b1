// Global operator new and delete that keep a running count of held bytes (as malloc sized them) and
// its peak. The benchmark is single-threaded, so plain counters suffice.
#include "allocation_counter.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace mvx_bench {
namespace {

std::size_t held = 0;
std::size_t peak = 0;

void* Allocate(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  held += malloc_usable_size(block);
  if (held > peak) peak = held;
  return block;
}

void Release(void* block) {
  if (block == nullptr) return;
  held -= malloc_usable_size(block);
  std::free(block);
}

}  // namespace

std::size_t HeldBytes() {
  return held;
}
void ResetPeak() {
  peak = held;
}
std::size_t PeakBytes() {
  return peak;
}

}  // namespace mvx_bench

void* operator new(std::size_t size) {
  return mvx_bench::Allocate(size);
}
void* operator new[](std::size_t size) {
  return mvx_bench::Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return mvx_bench::Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}
void operator delete(void* block) noexcept {
  mvx_bench::Release(block);
}
void operator delete[](void* block) noexcept {
  mvx_bench::Release(block);
}
void operator delete(void* block, std::size_t) noexcept {
  mvx_bench::Release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  mvx_bench::Release(block);
}
