// Creating the shared listening socket.
#include "standins/host/http/listening_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "standins/host/processes/errno_text.h"

namespace webapi_host {

ListeningSocket OpenListeningSocket(const std::string& address, int port, int backlog) {
  const std::string numeric = address == "localhost" ? "127.0.0.1" : address;
  sockaddr_storage storage{};
  socklen_t length = 0;
  auto* ipv4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET, numeric.c_str(), &ipv4->sin_addr) == 1) {
    ipv4->sin_family = AF_INET;
    ipv4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof(*ipv4);
  } else if (inet_pton(AF_INET6, numeric.c_str(), &ipv6->sin6_addr) == 1) {
    ipv6->sin6_family = AF_INET6;
    ipv6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof(*ipv6);
  } else {
    throw std::runtime_error("not a numeric IP address: " + address);
  }
  if (port < 0 || port > 65535) throw std::runtime_error("port out of range");

  int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed: " + ErrnoText(errno));
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(fd, backlog) != 0) {
    std::string reason = ErrnoText(errno);
    close(fd);
    throw std::runtime_error("cannot listen on " + address + " port " + std::to_string(port) +
                             ": " + reason);
  }
  socklen_t bound_length = sizeof(storage);
  getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &bound_length);
  ListeningSocket result;
  result.fd = fd;
  result.port = storage.ss_family == AF_INET ? ntohs(ipv4->sin_port) : ntohs(ipv6->sin6_port);
  return result;
}

}  // namespace webapi_host
