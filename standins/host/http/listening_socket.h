// The one listening TCP socket that all worker processes accept from.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <string>

namespace webapi {

struct ListeningSocket {
  int fd = -1;
  boost::asio::ip::tcp protocol = boost::asio::ip::tcp::v4();
  // The port actually bound: the one asked for, or the kernel's choice for port 0.
  int port = 0;
};

// Binds a close-on-exec TCP socket to a numeric IPv4 or IPv6 address (or "localhost", taken as
// 127.0.0.1) and the port, and listens with the given backlog: the kernel queues at most that many
// connections that no worker has accepted yet. The caller owns the descriptor. Throws
// std::runtime_error naming the address when it cannot. Any thread.
ListeningSocket OpenListeningSocket(const std::string& address, int port, int backlog);

}  // namespace webapi
