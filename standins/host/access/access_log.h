// The access log line written for every answered request.
#pragma once

#include <chrono>
#include <string>

namespace webapi {

struct AccessRecord {
  std::string http_method;
  std::string path;
  int http_status = 0;
  // Routing fields as the client gave them; only a safe form of each is logged.
  std::string api;
  std::string version;
  std::string method;
  // "success", "error 602", "host-error 102", or empty when no call was made.
  std::string outcome;
  std::chrono::microseconds duration{0};
};

// Formats the line: `access GET /webapi/entry.cgi 200 QUAV.MVX.Server/1/get success 0.412ms`.
// Never includes a parameter value or a header; a routing field or path that holds anything but
// letters, digits and ".-_/" is shown as "?", so a client cannot forge log lines. Any thread.
std::string FormatAccessLine(const AccessRecord& record);

}  // namespace webapi
