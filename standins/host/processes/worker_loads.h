// What each worker tells the others about itself, so that new connections spread over them: how
// many connections it holds and whether it is waiting to accept more. One slot per worker, in
// memory that the supervisor maps shared before it forks the workers.
#pragma once

#include <atomic>
#include <cstdint>

namespace webapi {

class WorkerLoads {
 public:
  // Maps slots for workers workers, all empty. Throws std::runtime_error when it cannot.
  explicit WorkerLoads(int workers);
  ~WorkerLoads();
  WorkerLoads(const WorkerLoads&) = delete;
  WorkerLoads& operator=(const WorkerLoads&) = delete;

  // The supervisor: the slot's worker is gone (or about to start); it holds nothing.
  void Clear(int slot);

  // A worker, about itself: it holds connections, and waits for new ones when open (it is in its
  // loop, below its cap and not stopping); live while it serves at all.
  void Publish(int slot, int connections, bool open);
  void Leave(int slot) { Clear(slot); }

  // Whether slot's worker may take the next connection: no other worker is open, or it holds at
  // most slack more than the open one that holds fewest.
  bool AmongLeastLoaded(int slot, int slack) const;

  // Whether a live worker other than slot's holds fewer than cap connections.
  bool OthersHaveRoom(int slot, int cap) const;

 private:
  enum State : int32_t { kGone = 0, kServing = 1, kOpen = 2 };
  struct Slot {
    std::atomic<int32_t> connections;
    std::atomic<int32_t> state;
  };
  static_assert(std::atomic<int32_t>::is_always_lock_free, "shared between processes");

  Slot* slots_;
  int size_;
};

}  // namespace webapi
