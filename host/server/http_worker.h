// The HTTP side of a worker process: one connection at a time, on the worker's only thread.
#pragma once

#include <httplib.h>
#include <signal.h>
#include <sys/types.h>

#include <string>

#include "host/server/access_log.h"
#include "host/server/bounded_socket_stream.h"
#include "host/server/dispatch.h"
#include "host/server/serve_settings.h"
#include "host/webapi/module_loader.h"

namespace webapi_host {

// The exit code of a worker that could not take up its account's ids: restarting cannot help.
constexpr int kWorkerSetupFailed = 78;

// Serves GET and POST /webapi/entry.cgi through Dispatch, with httplib parsing each request from
// a BoundedSocketStream. It starts no threads: ServeConnection runs everything on the caller's.
class WebApiHttpServer : public httplib::Server {
 public:
  // Keeps references to both; they must outlive the server.
  WebApiHttpServer(const webapi::ModuleSet& modules, const ServeSettings& settings);

  // Serves requests on the accepted connection fd until the client closes it, an error or the
  // request limit ends it, it idles for the keep-alive timeout, another connection waits on
  // listening_fd, or stopping is set. A request already being read is finished first. Does not
  // close fd.
  void ServeConnection(int fd, int listening_fd, const volatile sig_atomic_t& stopping);

 private:
  HandlerResponse CheckRequest(const httplib::Request& request, httplib::Response& response);
  void ServeGet(const httplib::Request& request, httplib::Response& response);
  void ServePost(const httplib::Request& request, httplib::Response& response,
                 const httplib::ContentReader& content_reader);
  void AnswerCall(const httplib::Params& query, const std::vector<RawParameter>& form,
                  httplib::Response& response);
  void ExplainError(httplib::Response& response);
  void LogAccess(const httplib::Request& request, const httplib::Response& response);

  const webapi::ModuleSet& modules_;
  const ServeSettings& settings_;
  BoundedSocketStream* stream_ = nullptr;
  AccessRecord record_;
};

// The body of a worker process: takes up the run-as account's ids (when configured), sends the
// system log to stderr as well, and accepts connections from listening_fd until SIGTERM or SIGINT
// arrives or the supervisor is gone. Returns the process's exit code. Must be called in a process
// that has no other thread.
int RunWorker(const webapi::ModuleSet& modules, const ServeSettings& settings, int listening_fd,
              pid_t supervisor);

}  // namespace webapi_host
