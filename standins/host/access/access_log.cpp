// Formatting of access log lines.
#include "standins/host/access/access_log.h"

#include <cstdio>

namespace webapi {

namespace {

std::string Safe(const std::string& text) {
  if (text.empty()) return "-";
  if (text.size() > 128) return "?";
  for (char c : text) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '-' || c == '_' || c == '/';
    if (!plain) return "?";
  }
  return text;
}

}  // namespace

std::string FormatAccessLine(const AccessRecord& record) {
  char duration[32];
  (void)std::snprintf(duration, sizeof(duration), "%.3fms",
                      static_cast<double>(record.duration.count()) / 1000.0);
  std::string line = "access " + Safe(record.http_method) + " " + Safe(record.path) + " " +
                     std::to_string(record.http_status);
  line += " " + Safe(record.api) + "/" + Safe(record.version) + "/" + Safe(record.method);
  line += " " + (record.outcome.empty() ? std::string("-") : record.outcome);
  line += " " + std::string(duration);
  return line;
}

}  // namespace webapi
