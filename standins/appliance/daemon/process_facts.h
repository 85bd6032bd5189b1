// What the kernel's /proc shows of one process: whose it is, which program it runs, its name and
// when it started. Everything is read through one descriptor of the process's /proc directory, so
// all of it is of one and the same process even when that process ends and another takes its pid
// meanwhile (the descriptor then finds nothing).
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>

namespace quav_sim {

struct ProcessFacts {
  // The owner that the kernel gives the process's /proc directory: always its effective uid.
  uid_t effectiveUser = 0;
  // A zombie (ended, not yet reaped) or dead: it runs nothing any more.
  bool ended = false;
  // Its command name: the first 15 bytes of the last component of the path it was executed by.
  std::string name;
  // The program it runs, as the kernel names the executed file (through links: the file itself),
  // with " (deleted)" after it once that file has been removed or replaced. Empty when
  // programHidden, and for an ended process, which runs none.
  std::string program;
  // The kernel shows the program only to callers that may trace the process: not to an
  // unprivileged caller when the process is root's.
  bool programHidden = false;
  // When it started, on the boot clock (CLOCK_BOOTTIME) in nanoseconds, to the kernel's clock tick
  // and never later than it did.
  int64_t startedNanoseconds = 0;
};

// Reads the facts of process pid: an open of its /proc directory, an fstat, a readlink and one read
// of its stat line. Returns false (errno set) when there is no such process (ENOENT, or ESRCH once
// it has ended during the read), its program cannot be read for another reason than the caller's
// privileges, or its stat line does not parse (EBADMSG). Any thread.
bool ReadProcessFacts(pid_t pid, ProcessFacts* facts);

}  // namespace quav_sim
