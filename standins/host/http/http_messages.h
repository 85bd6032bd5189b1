// The HTTP messages a worker reads and writes.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <string_view>

namespace webapi {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpAnswer = boost::beast::http::response<boost::beast::http::string_body>;

// A request target's path and query: what stands before its first '?', and what follows it (empty
// without one). Any thread.
inline std::string_view TargetPath(std::string_view target) {
  return target.substr(0, target.find('?'));
}
inline std::string_view TargetQuery(std::string_view target) {
  const size_t question = target.find('?');
  return question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
}

}  // namespace webapi
