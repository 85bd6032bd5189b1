// The settings of `serve` that the supervisor and its workers share.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "standins/host/system/run_as_account.h"

namespace webapi {

// Every bound the host puts on its clients and on itself serving them. Each is enforced in one
// place, named beside it.
struct HttpLimits {
  // Request line without its CRLF; more gets 414 (RequestHeadScreen).
  size_t max_request_line_bytes = size_t{8} * 1024;
  // Request line plus header fields and the blank line; more gets 431 (RequestHeadScreen).
  size_t max_head_bytes = size_t{16} * 1024;
  // Body, chunked or not, on any method; more gets 413 (the parser's body limit).
  size_t max_body_bytes = size_t{64} * 1024;
  // What one read from a connection takes at most (HttpSession).
  size_t read_bytes = 4096;
  // From a request's first byte until it is wholly in; then 408 (HttpSession's deadline).
  std::chrono::milliseconds request_timeout{10000};
  // For writing one whole answer; then the connection is dropped (HttpSession's deadline).
  std::chrono::milliseconds write_timeout{10000};
  // How long a connection may wait between requests before it is closed (HttpSession).
  std::chrono::milliseconds idle_timeout{30000};
  // After a refusal the client may still be sending: for this long, and up to this much, what it
  // sends is read and thrown away, so that it can take the answer, where closing at once would
  // reset the connection under it (HttpSession).
  std::chrono::milliseconds discard_timeout{1000};
  size_t max_discard_bytes = size_t{1024} * 1024;
  // Requests answered on one connection before it is closed (HttpSession).
  int max_requests_per_connection = 1000;
  // Connections one worker holds; at the cap it stops accepting while another worker has room,
  // and else closes its longest-idle one, or stops accepting until one ends (HttpWorker).
  int max_connections_per_worker = 4096;
  // A connection idle for less than this may be a client between two requests sent back to back:
  // it is never closed to make room, and the worker looks again no sooner than room_retry later
  // (HttpWorker).
  std::chrono::milliseconds min_idle_to_close{1000};
  std::chrono::milliseconds room_retry{10};
  // A worker at its cap looks this often whether the others, which had room, have filled up too:
  // only then does it close an idle connection to make room (HttpWorker).
  std::chrono::milliseconds full_recheck{100};
  // A worker takes a new connection while it holds at most this many more than the open worker
  // that holds fewest; else it leaves it to the others, and looks again this much later should it
  // still wait (each decides on counts that may change while it looks) (HttpWorker).
  int spread_slack = 1;
  std::chrono::milliseconds left_connection_recheck{5};
  // When accepting fails for want of descriptors or memory and no connection is open whose end
  // would free some, the worker tries again after this (HttpWorker).
  std::chrono::milliseconds accept_retry{1000};
  // At a stop, how long the workers have to finish their requests before they are killed
  // (RunSupervisor).
  std::chrono::milliseconds stop_timeout{10000};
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

}  // namespace webapi
