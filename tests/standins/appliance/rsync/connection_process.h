// One connection process of the rsync daemon, as the appliance sees it: it locks its slot of the
// daemon's lock file (4 bytes at 4 * slot, as rsync's "max connections" does) and, once its client
// has authenticated, runs the admission program as the daemon's "pre-xfer exec" does, handing it
// its descriptor of the lock file. It lives, holding that descriptor, until the test ends it.
#pragma once

#include <sys/types.h>

#include <string>

class ConnectionProcess {
 public:
  // Starts the process; with admissionSlots 0 its client never authenticates, otherwise it runs
  // the admission program with that many slots. Returns at once: WaitUntilDecided() waits.
  ConnectionProcess(const std::string& lockFile, int slot, int admissionSlots);
  ConnectionProcess(const ConnectionProcess&) = delete;
  ConnectionProcess& operator=(const ConnectionProcess&) = delete;
  ~ConnectionProcess() { End(); }

  // Waits until the process holds its slot and, if it authenticates, the admission program has
  // exited; false when the process failed before (its slot taken, say).
  bool WaitUntilDecided();
  // Whether the admission program admitted the client (exit 0), and what it printed.
  bool admitted() const { return admitted_; }
  const std::string& said() const { return said_; }

  // Kills the process and waits until it has gone, its descriptor with it.
  void End();

 private:
  pid_t pid_ = -1;
  int decision_ = -1;  // the read end of the pipe that the process reports on
  bool admitted_ = false;
  std::string said_;
};
