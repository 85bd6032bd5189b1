// The workers' shared slots: an anonymous shared mapping, read and written with relaxed atomics
// (each slot has one writer; the readers need a recent value, not an ordered one).
#include "standins/host/processes/worker_loads.h"

#include <sys/mman.h>

#include <climits>
#include <new>
#include <stdexcept>

namespace webapi {

WorkerLoads::WorkerLoads(int workers) : slots_(nullptr), size_(workers) {
  // MAP_SHARED keeps the parent and the workers it forks on the same pages; a private mapping
  // would leave each with its own copy after its first write. A length of zero makes mmap fail, so
  // zero workers end in the exception below.
  void* memory = mmap(nullptr, sizeof(Slot) * static_cast<size_t>(workers), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::runtime_error("cannot map the workers' loads");
  slots_ = static_cast<Slot*>(memory);
  // Zeroed: no connections, gone.
  for (int slot = 0; slot < workers; ++slot) new (&slots_[slot]) Slot{};
}

WorkerLoads::~WorkerLoads() {
  munmap(slots_, sizeof(Slot) * static_cast<size_t>(size_));
}

void WorkerLoads::Clear(int slot) {
  slots_[slot].connections.store(0, std::memory_order_relaxed);
  slots_[slot].state.store(kGone, std::memory_order_relaxed);
}

// The two stores are separate and relaxed, so a reader may pair a new count with an old state; the
// loads are hints for spreading connections, not a lock.
void WorkerLoads::Publish(int slot, int connections, bool open) {
  slots_[slot].connections.store(connections, std::memory_order_relaxed);
  slots_[slot].state.store(open ? kOpen : kServing, std::memory_order_relaxed);
}

bool WorkerLoads::AmongLeastLoaded(int slot, int slack) const {
  int fewest = INT_MAX;
  for (int other = 0; other < size_; ++other) {
    // A worker that is only serving is skipped, since its low count would hold this one back for a
    // worker that is not waiting to accept.
    if (other == slot || slots_[other].state.load(std::memory_order_relaxed) != kOpen) continue;
    const int held = slots_[other].connections.load(std::memory_order_relaxed);
    if (held < fewest) fewest = held;
  }
  // With slack 2 and open workers holding 3 and 7, fewest is 3: a slot holding 5 passes, one
  // holding 6 does not. Testing INT_MAX first also keeps fewest + slack from overflowing when no
  // other worker is open.
  return fewest == INT_MAX ||
         slots_[slot].connections.load(std::memory_order_relaxed) <= fewest + slack;
}

bool WorkerLoads::OthersHaveRoom(int slot, int cap) const {
  for (int other = 0; other < size_; ++other) {
    // Unlike AmongLeastLoaded, this counts workers that are serving but not open.
    if (other == slot || slots_[other].state.load(std::memory_order_relaxed) == kGone) continue;
    if (slots_[other].connections.load(std::memory_order_relaxed) < cap) return true;
  }
  return false;
}

}  // namespace webapi
