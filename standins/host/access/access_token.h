// The access token that requests must carry when the host listens beyond loopback.
#pragma once

#include <optional>
#include <string>

#include "standins/host/system/run_as_account.h"

namespace webapi {

// Reads the token from a file: its whole content with one trailing newline (LF or CRLF) removed.
// With an account (the host started as root, its workers to run as that account), the file
// decides who may call the API, so it is judged as the appliance judges its state tree: refused
// unless it is a regular file reached without a symbolic link, has one name, does not belong to the
// account and gives the account neither read nor write permission (PermissionsFor). Throws
// std::runtime_error naming the file (and, for an unsafe one, the fix) when it is refused, cannot
// be read, or the token is empty or holds a control character. The token never appears in an
// error text. Never waits on a FIFO. Any thread.
std::string ReadAccessToken(const std::string& path, const std::optional<RunAsAccount>& account);

// Compares a presented token with the expected one in time that depends only on the length of the
// presented token, never on where the two first differ. An empty expected token matches nothing.
// Any thread.
bool TokenMatches(const std::string& expected, const std::string& presented);

// Takes the token out of an "Authorization: Bearer <token>" header value; empty when the value has
// another form. Any thread.
std::string BearerToken(const std::string& authorization);

// True for the loopback addresses that need no token: 127.0.0.0/8, "localhost" and ::1. Any thread.
bool IsLoopbackAddress(const std::string& address);

}  // namespace webapi
