// The host's own log file, bounded by size: when a line would take FILE past its bound, FILE is
// renamed to FILE.1 (replacing the older one) and a fresh FILE started, so the two together never
// hold more than twice the bound, and what they hold is the newest lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "standins/host/logging/log_output.h"
#include "standins/host/system/run_as_account.h"
#include "standins/system/unique_fd.h"

namespace webapi {

class LogFile : public LogOutput {
 public:
  // Opens path for appending without following a symbolic link, creating it with mode 0600 (the
  // creator's, root's when started as root). With an account (the host started as root), a file
  // that the account could read, write or replace is refused (RefuseUnlessPrivate). Throws
  // std::runtime_error naming the file (and for an unsafe one the fix) when it is refused or
  // cannot be opened. bound: the bytes FILE may hold, at least kSmallestBound.
  LogFile(const std::string& path, size_t bound, const std::optional<RunAsAccount>& account);

  static constexpr size_t kSmallestBound = size_t{16} * 1024;

  // Appends the lines, starting FILE afresh before a line that would not fit. A single line longer
  // than the bound is cut to it. What another writer appended counts too: the size is the file's
  // own. When no fresh FILE can be made, FILE is emptied instead, so the bound holds whatever
  // happens. One thread at a time.
  void Write(std::string_view lines) override;
  int descriptor() const override { return file_.get(); }

 private:
  void StartAfresh();

  const std::string path_;
  const std::string older_path_;
  const size_t bound_;
  standin::UniqueFd file_;
};

}  // namespace webapi
