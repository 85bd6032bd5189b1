// The access token that requests must carry when the host listens beyond loopback.
#pragma once

#include <string>

namespace webapi_host {

// Reads the token from a file: its whole content with one trailing newline (LF or CRLF) removed.
// Throws std::runtime_error when the file cannot be read or the token is empty or holds a control
// character. The token never appears in an error text. Any thread.
std::string ReadAccessToken(const std::string& path);

// Compares a presented token with the expected one in time that depends only on the length of the
// presented token, never on where the two first differ. An empty expected token matches nothing.
// Any thread.
bool TokenMatches(const std::string& expected, const std::string& presented);

// Takes the token out of an "Authorization: Bearer <token>" header value; empty when the value has
// another form. Any thread.
std::string BearerToken(const std::string& authorization);

// True for the loopback addresses that need no token: 127.0.0.0/8, "localhost" and ::1. Any thread.
bool IsLoopbackAddress(const std::string& address);

}  // namespace webapi_host
