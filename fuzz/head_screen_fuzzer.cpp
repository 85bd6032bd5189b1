// Fuzzes the byte screen that every request head passes before the HTTP parser sees it. The
// verdict must not depend on how the bytes arrive (the screen is fed the same bytes whole and in
// pieces); a head it passes must be free of what it refuses; and for such a head, the parser must
// find the head's end exactly where the screen did, or refuse it: a disagreement about where a head
// ends is how a second request gets smuggled in.
//
// Input: the request line's limit, the head's limit, a seed for the cut points, then the bytes.
#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/byte_reader.h"
#include "standins/host/http/request_head_screen.h"

namespace {

using webapi::HeadVerdict;
using webapi::RequestHeadScreen;

// Feeds what has arrived at growing cut points, as a connection would, until a verdict.
HeadVerdict ExamineInPieces(RequestHeadScreen& screen, std::string_view bytes, uint32_t seed) {
  size_t arrived = 0;
  for (;;) {
    seed = seed * 1664525u + 1013904223u;  // cut points from the input's own seed
    arrived = std::min(bytes.size(), arrived + 1 + (seed >> 24) % 16);
    HeadVerdict verdict = screen.Examine(bytes.substr(0, arrived));
    if (verdict != HeadVerdict::kNeedMore || arrived == bytes.size()) return verdict;
  }
}

// What a passed head must be: a non-empty request line within its limit, lines ended by CRLF
// alone, no NUL, no folded line, and the whole within the head's limit.
void CheckPassedHead(std::string_view head, size_t line_limit, size_t head_limit) {
  if (head.size() > head_limit) Fail("a passed head is over its limit");
  if (head.find('\0') != std::string_view::npos) Fail("a passed head holds a NUL byte");
  size_t request_line_end = head.find("\r\n");
  if (request_line_end == 0) Fail("a passed head has an empty request line");
  if (request_line_end > line_limit) Fail("a passed head's request line is over its limit");
  for (size_t at = 0; at < head.size(); ++at) {
    if (head[at] == '\r' && (at + 1 == head.size() || head[at + 1] != '\n')) {
      Fail("a passed head holds a CR without LF");
    }
    if (head[at] == '\n') {
      if (at == 0 || head[at - 1] != '\r') Fail("a passed head holds an LF without CR");
      if (at + 1 < head.size() && (head[at + 1] == ' ' || head[at + 1] == '\t')) {
        Fail("a passed head holds a folded line");
      }
    }
  }
}

// The parser, given the head and what follows it, either refuses or ends the head where the screen
// said it ends.
void CheckParserAgrees(std::string_view bytes, size_t head_size) {
  namespace http = boost::beast::http;
  http::request_parser<http::string_body> parser;
  parser.header_limit(static_cast<std::uint32_t>(bytes.size() + 1));
  parser.eager(false);  // as a worker does: stop after the head
  boost::system::error_code error;
  size_t used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), error);
  if (error) return;  // refused: nothing runs
  if (!parser.is_header_done()) Fail("the parser wants more of a head the screen saw end");
  if (used != head_size) Fail("the parser and the screen disagree on where the head ends");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader input(data, size);
  const size_t line_limit = 1 + input.Byte();
  const size_t head_limit = 1 + size_t{input.Byte()} * 4;
  const uint32_t seed = input.Word32();
  const std::string bytes = input.Rest();

  RequestHeadScreen whole(line_limit, head_limit);
  const HeadVerdict verdict = whole.Examine(bytes);
  RequestHeadScreen pieces(line_limit, head_limit);
  if (ExamineInPieces(pieces, bytes, seed) != verdict) {
    Fail("the verdict depends on how the bytes arrived");
  }
  if (verdict != HeadVerdict::kComplete) return 0;
  const size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) Fail("a head passed without ending");
  const size_t head_size = end + 4;
  CheckPassedHead(std::string_view(bytes).substr(0, head_size), line_limit, head_limit);
  CheckParserAgrees(bytes, head_size);

  // The screen starts over cleanly: after Reset the same bytes get the same verdict.
  whole.Reset();
  if (whole.Examine(bytes) != verdict) Fail("Reset left state behind");
  return 0;
}
