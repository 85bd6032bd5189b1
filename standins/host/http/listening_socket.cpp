// Creating the shared listening socket.
#include "standins/host/http/listening_socket.h"

#include <fcntl.h>

#include <boost/asio/io_context.hpp>
#include <stdexcept>

namespace webapi {

namespace net = boost::asio;

ListeningSocket OpenListeningSocket(const std::string& address, int port, int backlog) {
  boost::system::error_code error;
  const net::ip::address ip =
      net::ip::make_address(address == "localhost" ? "127.0.0.1" : address, error);
  if (error) throw std::runtime_error("not a numeric IP address: " + address);
  if (port < 0 || port > 65535) throw std::runtime_error("port out of range");
  const net::ip::tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
  // The socket outlives this loop: each worker takes it into an event loop of its own.
  net::io_context io;
  net::ip::tcp::acceptor acceptor(io);
  acceptor.open(endpoint.protocol(), error);
  if (!error) acceptor.set_option(net::socket_base::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(backlog, error);
  if (error) {
    throw std::runtime_error("cannot listen on " + address + " port " + std::to_string(port) +
                             ": " + error.message());
  }
  ListeningSocket result;
  result.protocol = endpoint.protocol();
  result.port = acceptor.local_endpoint().port();
  result.fd = acceptor.release();
  // Nothing that a module starts may inherit it.
  (void)fcntl(result.fd, F_SETFD, FD_CLOEXEC);
  return result;
}

}  // namespace webapi
