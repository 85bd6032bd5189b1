// A small blocking HTTP client for the host tests, on Beast: one request per connection unless a
// connection is kept.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <map>
#include <optional>
#include <string>

using TestAnswer = boost::beast::http::response<boost::beast::http::string_body>;

// One kept connection to 127.0.0.1:port; requests go out one after another on it, each naming
// the host as "Host: 127.0.0.1:PORT" unless the headers give another.
class TestConnection {
 public:
  explicit TestConnection(int port);
  // Sends one request and reads its answer; nothing when the connection failed or closed first.
  std::optional<TestAnswer> Send(const std::string& method, const std::string& target,
                                 const std::map<std::string, std::string>& headers = {},
                                 const std::string& body = std::string());

 private:
  const int port_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
};

// A GET on a new connection.
std::optional<TestAnswer> HttpGet(int port, const std::string& target,
                                  const std::map<std::string, std::string>& headers = {});
// A POST of a form-encoded body (or of another type) on a new connection.
std::optional<TestAnswer> HttpPost(int port, const std::string& target, const std::string& body,
                                   const std::string& type = "application/x-www-form-urlencoded");
