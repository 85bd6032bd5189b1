// The rsync daemon's sessions as the kernel shows them: each child of the daemon is one client's
// connection, with the processes it forked for the transfer, the processor time they have used and
// how long ago its client last sent a byte (the connection's tcp_info). Needs root: the
// connections run as the data account and are looked into through pid descriptors.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <vector>

#include "standins/system/unique_fd.h"

namespace quav_sim {

// A process by its pid and its start time (clock ticks since boot), which together name it even
// once the pid could have been handed to another.
struct SessionProcess {
  pid_t pid = 0;
  uint64_t start = 0;
};

struct DaemonSession {
  pid_t leader = 0;  // the daemon's child that serves the connection
  uint64_t leaderStart = 0;
  std::vector<SessionProcess> processes;  // the leader and everything below it
  uint64_t processorTicks = 0;            // user and system time of those processes, in clock ticks
  bool clientSilenceKnown = false;
  uint32_t clientSilenceMs = 0;  // since the client last sent data, on its TCP connection
};

// The daemon's sessions now. A process that ends while they are read is left out. Empty when the
// daemon is gone.
std::vector<DaemonSession> ReadDaemonSessions(pid_t daemon);

// Sends signal to every process of the session that is still the one that was read (same pid,
// same start time); returns how many were signalled.
int SignalSession(const DaemonSession& session, int signal);

}  // namespace quav_sim
