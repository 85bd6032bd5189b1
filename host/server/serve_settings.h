// The settings of `serve` that the supervisor and its workers share.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/server/run_as_account.h"

namespace webapi_host {

struct ServeSettings {
  std::vector<std::string> module_paths;
  std::string address = "127.0.0.1";
  int port = 5000;
  int workers = 4;
  int backlog = 64;
  // The account the workers run as; empty when the host was not started as root.
  std::optional<RunAsAccount> run_as;
  // Required in every request when not empty.
  std::string access_token;
  size_t max_head_bytes = 16 * 1024;
  size_t max_body_bytes = 64 * 1024;
  // Time allowed to receive one whole request once the worker waits for it.
  std::chrono::milliseconds read_timeout{10000};
  // Time allowed for each wait until the client takes more of an answer.
  std::chrono::milliseconds write_timeout{10000};
  // How long an idle kept-alive connection may hold a worker.
  std::chrono::milliseconds keep_alive_timeout{2000};
  int keep_alive_requests = 100;
};

}  // namespace webapi_host
