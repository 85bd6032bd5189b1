// The test client.
#include "tests/standins/host/support/http_client.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <string>

namespace net = boost::asio;
namespace http = boost::beast::http;

TestConnection::TestConnection(int port) : port_(port), socket_(io_) {
  // A failed connect does not throw here, as the error goes into a local; the caller learns of it
  // when Send returns nothing.
  boost::system::error_code error;
  socket_.connect({net::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, error);
}

std::optional<TestAnswer> TestConnection::Send(const std::string& method, const std::string& target,
                                               const std::map<std::string, std::string>& headers,
                                               const std::string& body) {
  if (!socket_.is_open()) return std::nullopt;
  http::request<http::string_body> request(http::string_to_verb(method), target, 11);
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
  // set replaces a field of the same name, so a Host among the caller's headers takes the place of
  // the default.
  for (const auto& header : headers) request.set(header.first, header.second);
  // A POST gets its payload headers even with an empty body, so that it says Content-Length: 0.
  if (!body.empty() || method == "POST") {
    request.body() = body;
    request.prepare_payload();
  }
  boost::system::error_code error;
  http::write(socket_, request, error);
  if (error) return std::nullopt;
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // An answer to HEAD may give a Content-Length but carries no body; without skip the read would
  // wait for bytes that do not come.
  parser.skip(method == "HEAD");
  http::read(socket_, buffer, parser, error);
  if (error) return std::nullopt;
  return parser.release();
}

std::optional<TestAnswer> HttpGet(int port, const std::string& target,
                                  const std::map<std::string, std::string>& headers) {
  // The temporary connection lives until the end of this statement, so its socket closes once the
  // answer has been read.
  return TestConnection(port).Send("GET", target, headers);
}

std::optional<TestAnswer> HttpPost(int port, const std::string& target, const std::string& body,
                                   const std::string& type) {
  return TestConnection(port).Send("POST", target, {{"Content-Type", type}}, body);
}
