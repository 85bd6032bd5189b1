// The byte screen of request heads.
#include "standins/host/http/request_head_screen.h"

namespace webapi {

HeadVerdict RequestHeadScreen::Examine(std::string_view received) {
  for (size_t at = examined_; at < received.size(); ++at) {
    char c = received[at];
    if (c == '\0') return HeadVerdict::kNulByte;
    if (!request_line_ended_ && c != '\r' && c != '\n' && at >= max_request_line_bytes_) {
      return HeadVerdict::kRequestLineTooLong;
    }
    if (at >= max_head_bytes_) return HeadVerdict::kHeadTooLarge;
    if (c == '\r') {
      // A CR counts only together with the LF after it; wait for that byte.
      if (at + 1 == received.size()) {
        examined_ = at;
        return HeadVerdict::kNeedMore;
      }
      if (received[at + 1] != '\n') return HeadVerdict::kBareLineEnd;
      continue;
    }
    if (c != '\n') continue;
    if (at == 0 || received[at - 1] != '\r') return HeadVerdict::kBareLineEnd;
    bool empty_line = at - 1 == line_start_;
    if (empty_line) {
      return request_line_ended_ ? HeadVerdict::kComplete : HeadVerdict::kEmptyRequestLine;
    }
    // Whether the next line is folded onto this one is known only from its first byte.
    if (at + 1 == received.size()) {
      examined_ = at;
      return HeadVerdict::kNeedMore;
    }
    if (received[at + 1] == ' ' || received[at + 1] == '\t') return HeadVerdict::kFoldedLine;
    request_line_ended_ = true;
    line_start_ = at + 1;
  }
  examined_ = received.size();
  return HeadVerdict::kNeedMore;
}

}  // namespace webapi
