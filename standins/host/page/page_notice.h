// The operator's notice on the settings page: a short plain text (how clients reach this server,
// say) that the host reads once at start and serves beside the page's own files.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "standins/host/page/static_page.h"
#include "standins/host/system/run_as_account.h"

namespace webapi {

// The name the page fetches the notice by (/notice.txt). No file of the page directory takes it:
// their extensions are others.
inline constexpr char kPageNoticeName[] = "notice.txt";

// A notice is a few lines; a larger file is more likely the wrong one than a notice.
inline constexpr size_t kPageNoticeMaxBytes = size_t{16} * 1024;

// Reads the notice at path as a page file of type text/plain; charset=utf-8, its bytes as they
// are. Throws std::runtime_error naming path when it cannot be read, is no regular file or holds
// more than kPageNoticeMaxBytes. Every client may fetch the notice without a token, and started
// as root the host reads it as root: so with an account given, the file must be one that the
// account could not have chosen, reached without a symbolic link, of one name, neither the
// account's nor writable by it. Call before any id change.
StaticFile ReadPageNotice(const std::string& path, const std::optional<RunAsAccount>& untrusted);

}  // namespace webapi
