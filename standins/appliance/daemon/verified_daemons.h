// The processes that pid files were found to name as the daemon, each remembered with a pidfd of
// it, so that a later question about the same pid asks the kernel only whether that very process
// has ended instead of reading /proc again. A pid that another process takes once the daemon has
// died is never mistaken for it: the pidfd names the process that was verified, and turns readable
// when that one ends. Nothing of the state directory is remembered, so whichever tree a call reads
// (QUAV_SIM_ROOT may change between calls), its pid file is read anew.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include "standins/system/unique_fd.h"

namespace quav_sim {

// Whether pid is a process that a caller of effective uid askedBy verified as the daemon
// (DaemonCandidate::Remember) and that has not ended since; sets *startedNanoseconds to its start
// (as ProcessFacts has it). What the process was when it was verified (its owner, its program, its
// name) stands: a process changes them only by its own doing (a set*id call, execve), which the
// daemon never does and which no other account can make a root process do. A pidfd turns readable
// once its whole process has ended, a zombie included; of a process of several threads, once the
// last has (the daemon runs one). Costs an fstat and a poll of the pidfd. Any thread, either side
// of a fork().
bool RecallVerifiedDaemon(pid_t pid, uid_t askedBy, int64_t* startedNanoseconds);

// A process about to be verified as the daemon. Its pidfd is opened before its facts are read, so
// that when the pidfd's process has still not ended once they have been read, they were its own: a
// process keeps its pid until it ends. Not shared between threads.
class DaemonCandidate {
 public:
  explicit DaemonCandidate(pid_t pid);

  // Remembers the candidate for callers of effective uid askedBy, started at startedNanoseconds,
  // when its facts (read since construction) were its own. Remembers nothing where the kernel
  // gives no pidfd or none whose inode names its process alone (before Linux 6.9), since the
  // remembered descriptor must be told apart from any file that its host might open under the same
  // number after closing it. Forgets one of the few others in turn to make room. Any thread.
  void Remember(uid_t askedBy, int64_t startedNanoseconds);

 private:
  pid_t pid_;
  standin::UniqueFd pidfd_;
};

}  // namespace quav_sim
