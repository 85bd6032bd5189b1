// The settings of `serve` that the supervisor and its workers share.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "standins/host/processes/run_as_account.h"

namespace webapi_host {

// Every bound a worker puts on its clients. Each is enforced in one place, named beside it.
struct HttpLimits {
  // Request line without its CRLF; more gets 414 (RequestHeadScreen).
  size_t max_request_line_bytes = size_t{8} * 1024;
  // Request line plus header fields and the blank line; more gets 431 (RequestHeadScreen).
  size_t max_head_bytes = size_t{16} * 1024;
  // Body, chunked or not, on any method; more gets 413 (the parser's body limit).
  size_t max_body_bytes = size_t{64} * 1024;
  // From a request's first byte until it is wholly in; then 408 (HttpSession's deadline).
  std::chrono::milliseconds request_timeout{10000};
  // For writing one whole answer; then the connection is dropped (HttpSession's deadline).
  std::chrono::milliseconds write_timeout{10000};
  // How long a connection may wait between requests before it is closed (HttpSession).
  std::chrono::milliseconds idle_timeout{30000};
  // Requests answered on one connection before it is closed (HttpSession).
  int max_requests_per_connection = 1000;
  // Connections one worker holds; at the cap it stops accepting while another worker has room,
  // and else closes its longest-idle one, or stops accepting until one ends (HttpWorker).
  int max_connections_per_worker = 4096;
};

struct ServeSettings {
  std::string address = "127.0.0.1";
  int port = 5000;
  // Worker processes; 0 means one per online processor.
  int workers = 0;
  int backlog = 1024;
  // The account the workers run as; empty when the host was not started as root.
  std::optional<RunAsAccount> run_as;
  // Required in every request but the static page's when not empty.
  std::string access_token;
  // Directory of the static page; empty when there is none.
  std::string page_directory;
  HttpLimits limits;
};

}  // namespace webapi_host
