// The body of a worker process: one event loop on its only thread that accepts connections from
// the shared listening socket and serves each through an HttpSession.
#pragma once

#include "standins/host/http/listening_socket.h"
#include "standins/host/http/serve_settings.h"
#include "standins/host/modules/module_loader.h"
#include "standins/host/page/static_page.h"
#include "standins/host/processes/worker_loads.h"

namespace webapi {

// The exit code of a worker that could not take up its account's ids: restarting cannot help.
constexpr int kWorkerSetupFailed = 78;
// The exit code of a worker that found other effective ids than its account's after a handler: it
// answered that request and left, and the supervisor starts a fresh one.
constexpr int kWorkerRetired = 70;

// Takes up the run-as account's ids (when configured), logs "worker ready", then serves
// connections from the listening socket until SIGTERM or SIGINT arrives or lifeline_fd (the read
// end of a pipe whose write end only the supervisor holds) ends: the supervisor stops the service
// or is gone. Then it stops accepting, closes idle connections, finishes the requests in progress
// and returns the process's exit code. After every answer it compares the effective ids with the
// account's (with its own, when no account is configured); when a handler left others, it logs
// them, sends that answer, drops its other connections and returns kWorkerRetired. It tells the
// other workers how loaded it is through its slot of loads, and takes new connections as the loads
// say (see HttpWorker). Creates its event loop after the id change. Must be called in a process
// that has no other thread.
int RunWorker(const ModuleSet& modules, const ServeSettings& settings,
              const StaticPage& page, const ListeningSocket& socket, int lifeline_fd,
              WorkerLoads& loads, int slot);

}  // namespace webapi
