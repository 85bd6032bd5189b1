// Request checks, the HTTP answers of the web API, and the worker's accept loop.
#include "host/server/http_worker.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <set>

#include "host/server/access_token.h"
#include "host/server/host_error_codes.h"

namespace webapi_host {

namespace {

constexpr char kEntryPath[] = "/webapi/entry.cgi";
constexpr char kJsonType[] = "application/json";
constexpr int kIdleGraceMilliseconds = 5;

void PlainError(httplib::Response& response, int status, const std::string& reason) {
  response.status = status;
  response.set_content(std::to_string(status) + " " + reason + "\n", "text/plain");
}

const char* StatusText(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 431:
      return "Request Header Fields Too Large";
    default:
      return status < 500 ? "Client Error" : "Server Error";
  }
}

bool IsFormType(const std::string& content_type) {
  const std::string kForm = "application/x-www-form-urlencoded";
  if (content_type.compare(0, kForm.size(), kForm) != 0) return false;
  return content_type.size() == kForm.size() || content_type[kForm.size()] == ';';
}

// Waits until the kept-alive client sends its next request (true), or gives the worker up when it
// idles too long, another connection is waiting, or the worker is stopping (false).
bool WaitForNextRequest(int fd, int listening_fd, std::chrono::milliseconds keep_alive,
                        const volatile sig_atomic_t& stopping) {
  auto until = std::chrono::steady_clock::now() + keep_alive;
  while (!stopping) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entries[2] = {{fd, POLLIN, 0}, {listening_fd, POLLIN, 0}};
    int ready = poll(entries, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    if ((entries[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) return true;
    // Someone else waits. A busy client sends its next request within moments of its answer;
    // closing in that moment would cut a request already on its way, so grant a short grace.
    pollfd grace{fd, POLLIN, 0};
    return poll(&grace, 1, kIdleGraceMilliseconds) > 0;
  }
  return false;
}

// Closing with unread input makes the kernel reset the connection, which can destroy the answer
// before the client reads it; so stop sending, and discard input for a short, bounded while.
void DrainBeforeClose(int fd) {
  shutdown(fd, SHUT_WR);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  size_t discarded = 0;
  char buffer[4096];
  while (discarded < 1024 * 1024) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd entry{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) return;
    ssize_t count = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (count <= 0) return;
    discarded += static_cast<size_t>(count);
  }
}

bool ConnectionsWaiting(int listening_fd) {
  pollfd entry{listening_fd, POLLIN, 0};
  return poll(&entry, 1, 0) > 0;
}

}  // namespace

WebApiHttpServer::WebApiHttpServer(const webapi::ModuleSet& modules, const ServeSettings& settings)
    : modules_(modules), settings_(settings) {
  // Requests are parsed by process_request on our own stream; this task queue is never asked for.
  new_task_queue = []() -> httplib::TaskQueue* { return nullptr; };
  set_payload_max_length(settings.max_body_bytes);
  // Only for the Keep-Alive header httplib writes; ServeConnection enforces both.
  set_keep_alive_timeout(std::max<time_t>(1, settings.keep_alive_timeout.count() / 1000));
  set_keep_alive_max_count(static_cast<size_t>(settings.keep_alive_requests));
  set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    return CheckRequest(request, response);
  });
  Get(kEntryPath, [this](const httplib::Request& request, httplib::Response& response) {
    ServeGet(request, response);
  });
  Post(kEntryPath, [this](const httplib::Request& request, httplib::Response& response,
                          const httplib::ContentReader& content_reader) {
    ServePost(request, response, content_reader);
  });
  set_error_handler(
      HandlerWithResponse([this](const httplib::Request&, httplib::Response& response) {
        ExplainError(response);
        return HandlerResponse::Handled;
      }));
  set_exception_handler([](const httplib::Request&, httplib::Response& response,
                           std::exception_ptr) { PlainError(response, 500, "Internal Error"); });
  set_logger([this](const httplib::Request& request, const httplib::Response& response) {
    LogAccess(request, response);
  });
}

void WebApiHttpServer::ServeConnection(int fd, int listening_fd,
                                       const volatile sig_atomic_t& stopping) {
  BoundedSocketStream stream(fd, settings_.write_timeout);
  stream_ = &stream;
  for (int served = 0; served < settings_.keep_alive_requests; ++served) {
    if (served > 0 && !stream.has_buffered_data() &&
        !WaitForNextRequest(fd, listening_fd, settings_.keep_alive_timeout, stopping)) {
      break;
    }
    // One connection holds the whole worker, so keep it only while nobody else waits.
    bool last =
        served + 1 == settings_.keep_alive_requests || stopping || ConnectionsWaiting(listening_fd);
    stream.BeginRequest(settings_.max_head_bytes,
                        BoundedSocketStream::Clock::now() + settings_.read_timeout);
    record_ = AccessRecord();
    bool closed = false;
    bool served_one = process_request(stream, last, closed, [](httplib::Request&) {});
    if (record_.http_status >= 400) {
      // After a refused request the rest of what the client sent cannot be trusted to start a
      // new request; let the client read the answer, then close.
      DrainBeforeClose(fd);
      break;
    }
    if (!served_one || closed || last) break;
  }
  stream_ = nullptr;
}

httplib::Server::HandlerResponse WebApiHttpServer::CheckRequest(const httplib::Request& request,
                                                                httplib::Response& response) {
  stream_->BeginBody(settings_.max_body_bytes);
  if (request.path != kEntryPath) {
    PlainError(response, 404, "Not Found");
    return HandlerResponse::Handled;
  }
  if (request.method != "GET" && request.method != "POST") {
    PlainError(response, 405, "Method Not Allowed");
    response.set_header("Allow", "GET, POST");
    return HandlerResponse::Handled;
  }
  if (!settings_.access_token.empty() &&
      !TokenMatches(settings_.access_token,
                    BearerToken(request.get_header_value("Authorization")))) {
    const CallResult denied = HostError(kAccessDenied);
    response.status = 401;
    response.set_header("WWW-Authenticate", "Bearer");
    response.set_content(AnswerText(denied.answer), kJsonType);
    record_.outcome = denied.outcome;
    return HandlerResponse::Handled;
  }
  if (request.method == "POST") {
    bool chunked = request.get_header_value("Transfer-Encoding") == "chunked";
    if (request.has_header("Transfer-Encoding") && !chunked) {
      PlainError(response, 400, "Bad Request: unsupported transfer encoding");
      return HandlerResponse::Handled;
    }
    if (!chunked && !request.has_header("Content-Length")) {
      PlainError(response, 411, "Length Required");
      return HandlerResponse::Handled;
    }
    if (!chunked &&
        request.get_header_value<uint64_t>("Content-Length") > settings_.max_body_bytes) {
      PlainError(response, 413, "Payload Too Large");
      return HandlerResponse::Handled;
    }
    std::string type = request.get_header_value("Content-Type");
    bool empty_body = !chunked && request.get_header_value<uint64_t>("Content-Length") == 0;
    if (!IsFormType(type) && !(type.empty() && empty_body)) {
      PlainError(response, 415, "Unsupported Media Type: send application/x-www-form-urlencoded");
      return HandlerResponse::Handled;
    }
  }
  return HandlerResponse::Unhandled;
}

void WebApiHttpServer::ServeGet(const httplib::Request& request, httplib::Response& response) {
  AnswerCall(request.params, {}, response);
}

void WebApiHttpServer::ServePost(const httplib::Request& request, httplib::Response& response,
                                 const httplib::ContentReader& content_reader) {
  std::string body;
  bool too_large = false;
  bool complete = content_reader([&](const char* data, size_t length) {
    if (body.size() + length > settings_.max_body_bytes) {
      too_large = true;
      return false;
    }
    body.append(data, length);
    return true;
  });
  if (too_large || (!complete && stream_->budget_exhausted())) {
    PlainError(response, 413, "Payload Too Large");
    return;
  }
  if (!complete) {
    PlainError(response, 400, "Bad Request: incomplete body");
    return;
  }
  AnswerCall(request.params, DecodeForm(body), response);
}

void WebApiHttpServer::AnswerCall(const httplib::Params& query,
                                  const std::vector<RawParameter>& form,
                                  httplib::Response& response) {
  CallRequest call;
  std::set<std::string> seen;
  auto take = [&](const std::string& name, const std::string& value) {
    if (!seen.insert(name).second) return false;
    if (name == "api") {
      call.api = value;
    } else if (name == "version") {
      call.version = value;
    } else if (name == "method") {
      call.method = value;
    } else {
      call.parameters.emplace_back(name, value);
    }
    return true;
  };
  for (const auto& parameter : query) {
    if (!take(parameter.first, parameter.second)) {
      PlainError(response, 400, "Bad Request: a parameter is given more than once");
      return;
    }
  }
  for (const auto& parameter : form) {
    if (!take(parameter.first, parameter.second)) {
      PlainError(response, 400, "Bad Request: a parameter is given more than once");
      return;
    }
  }
  record_.api = call.api;
  record_.version = call.version;
  record_.method = call.method;
  CallResult result = Dispatch(modules_, call);
  record_.outcome = result.outcome;
  response.status = 200;
  response.set_content(AnswerText(result.answer), kJsonType);
}

void WebApiHttpServer::ExplainError(httplib::Response& response) {
  if (stream_ != nullptr && stream_->budget_exhausted()) {
    if (stream_->phase() == BoundedSocketStream::Phase::kHead) {
      PlainError(response, 431, "Request Header Fields Too Large");
    } else {
      PlainError(response, 413, "Payload Too Large");
    }
    return;
  }
  if (stream_ != nullptr && response.status == 400 && stream_->deadline_passed()) {
    PlainError(response, 408, "Request Timeout");
    return;
  }
  if (response.body.empty()) {
    PlainError(response, response.status, StatusText(response.status));
  }
}

void WebApiHttpServer::LogAccess(const httplib::Request& request,
                                 const httplib::Response& response) {
  record_.http_method = request.method;
  record_.path = request.path;
  record_.http_status = response.status;
  if (stream_ != nullptr) {
    record_.duration = std::chrono::duration_cast<std::chrono::microseconds>(
        BoundedSocketStream::Clock::now() - stream_->request_started());
  }
  syslog(LOG_INFO, "%s", FormatAccessLine(record_).c_str());
}

namespace {

volatile sig_atomic_t stop_requested = 0;

void RequestStop(int) {
  stop_requested = 1;
}

}  // namespace

int RunWorker(const webapi::ModuleSet& modules, const ServeSettings& settings, int listening_fd,
              pid_t supervisor) {
  openlog("webapi-host", LOG_PERROR | LOG_PID, LOG_USER);
  try {
    if (settings.run_as) AdoptAccountIds(*settings.run_as);
  } catch (const std::exception& error) {
    syslog(LOG_ERR, "worker cannot take up the run-as account's ids: %s", error.what());
    return kWorkerSetupFailed;
  }
  // Set after the id change, which clears it; the module's own id changes clear it again, so the
  // accept loop also watches for the supervisor going away.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != supervisor) return 0;

  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a signal must wake the accept loop
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  WebApiHttpServer server(modules, settings);
  syslog(LOG_INFO, "worker ready (euid %d, egid %d)", static_cast<int>(geteuid()),
         static_cast<int>(getegid()));
  while (!stop_requested && getppid() == supervisor) {
    pollfd entry{listening_fd, POLLIN, 0};
    // The timeout bounds how long a missed stop signal or a vanished supervisor goes unnoticed.
    if (poll(&entry, 1, 250) <= 0) continue;
    int fd = accept4(listening_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;  // another worker took it, or a signal came
    // Headers and body leave in separate writes; without this the body waits for a delayed ACK.
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    server.ServeConnection(fd, listening_fd, stop_requested);
    close(fd);
  }
#if defined(__SANITIZE_ADDRESS__)
  // The leak checker inspects the process at exit through ptrace, which a real uid that differs
  // from the effective one forbids; the worker serves nothing more, so take the saved root back.
  if (settings.run_as && setresuid(static_cast<uid_t>(-1), 0, static_cast<uid_t>(-1)) == 0) {
    prctl(PR_SET_DUMPABLE, 1);
  }
#endif
  return 0;
}

}  // namespace webapi_host
