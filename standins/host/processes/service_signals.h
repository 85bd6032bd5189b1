// The signals that stop the service or report a child: the supervisor blocks them and reads them
// from a signalfd; a worker, forked with them blocked, unblocks them for its event loop.
#pragma once

#include <signal.h>

namespace webapi {

inline sigset_t ServiceSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGCHLD);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace webapi
