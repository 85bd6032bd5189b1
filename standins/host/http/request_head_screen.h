// Screens the raw bytes of a request head, before the HTTP parser sees them, for what that parser
// tolerates but a server must refuse: NUL bytes, lone CR or LF, folded header lines, and request
// lines or heads beyond their limits.
#pragma once

#include <cstddef>
#include <string_view>

namespace webapi {

enum class HeadVerdict {
  kNeedMore,            // no fault so far, and the head has not ended yet
  kComplete,            // the head ended (CRLF CRLF) without a fault
  kNulByte,             // a NUL byte anywhere in the head
  kBareLineEnd,         // a CR not followed by LF, or an LF not preceded by CR
  kFoldedLine,          // a line that begins with a space or tab (obsolete line folding)
  kEmptyRequestLine,    // the head begins with a line ending
  kRequestLineTooLong,  // the request line is longer than its limit
  kHeadTooLarge,        // the head is longer than its limit
};

class RequestHeadScreen {
 public:
  RequestHeadScreen(size_t max_request_line_bytes, size_t max_head_bytes)
      : max_request_line_bytes_(max_request_line_bytes), max_head_bytes_(max_head_bytes) {}

  // Examines what has arrived of one request so far: `received` starts at the request's first
  // byte and holds at least what the previous call was given (only the new part is examined).
  // Bytes after the head's end are never looked at. Once a verdict other than kNeedMore is
  // returned, Reset must be called before the next request.
  HeadVerdict Examine(std::string_view received);

  // Starts over for the next request on the connection.
  void Reset() {
    examined_ = 0;
    line_start_ = 0;
    request_line_ended_ = false;
  }

 private:
  size_t max_request_line_bytes_;
  size_t max_head_bytes_;
  size_t examined_ = 0;
  size_t line_start_ = 0;
  bool request_line_ended_ = false;
};

}  // namespace webapi
