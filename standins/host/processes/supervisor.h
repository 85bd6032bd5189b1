// The supervisor of `serve`: starts the worker processes, relays their log lines, restarts one
// that dies, and stops them all on SIGINT or SIGTERM.
#pragma once

#include "standins/host/http/listening_socket.h"
#include "standins/host/http/serve_settings.h"
#include "standins/host/logging/log_output.h"
#include "standins/host/modules/module_loader.h"
#include "standins/host/page/static_page.h"

namespace webapi {

// Forks settings.workers worker processes (RunWorker) that share the listening socket, each with
// its stderr on a pipe whose lines the supervisor writes to log (which no worker holds), and
// supervises them until SIGINT or SIGTERM: then it closes its end of the workers' lifeline pipe
// and sends each worker SIGTERM; each finishes the requests it is serving and exits; a worker
// still running after the stop timeout (HttpLimits) is killed. A worker that dies is logged and
// replaced, unless it could not take up the run-as account's ids, which ends the service. Workers
// learn of the supervisor's own death from the same pipe and stop. Returns the exit code of the
// service: 0 after a requested stop in which every worker exited cleanly, 1 otherwise. Call from
// the main thread of a process with no other thread; the modules must already be loaded.
int RunSupervisor(const ModuleSet& modules, const ServeSettings& settings, const StaticPage& page,
                  const ListeningSocket& socket, LogOutput& log);

}  // namespace webapi
