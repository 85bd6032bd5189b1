// A packet socket bound to the device, read on a thread of its own until an eventfd says stop.
#include "tests/faulty_link/link_capture.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

LinkCapture::LinkCapture(const std::string& device) {
  socket_ = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
  sockaddr_ll where{};
  where.sll_family = AF_PACKET;
  where.sll_protocol = htons(ETH_P_ALL);
  where.sll_ifindex = static_cast<int>(if_nametoindex(device.c_str()));
  if (socket_ < 0 || where.sll_ifindex == 0 ||
      bind(socket_, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) != 0) {
    const std::string reason = std::strerror(errno);
    if (socket_ >= 0) close(socket_);
    throw std::runtime_error("capturing on " + device + ": " + reason);
  }
  stop_ = eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread(&LinkCapture::Capture, this);
}

LinkCapture::~LinkCapture() {
  EndThread();
  close(stop_);
  close(socket_);
}

std::string LinkCapture::Stop() {
  EndThread();
  std::lock_guard<std::mutex> guard(lock_);
  return frames_;
}

void LinkCapture::EndThread() noexcept {
  if (!thread_.joinable()) return;
  // An eventfd's counter takes one more until it is near 2^64, so this write cannot fail here.
  const uint64_t one = 1;
  const ssize_t told = write(stop_, &one, sizeof(one));
  (void)told;
  thread_.join();
}

void LinkCapture::Capture() {
  std::vector<char> frame(1 << 16);
  for (;;) {
    pollfd ready[2] = {{socket_, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // What came before the stop is still read.
    if ((ready[0].revents & POLLIN) != 0) {
      const ssize_t got = recv(socket_, frame.data(), frame.size(), MSG_DONTWAIT);
      if (got > 0) {
        std::lock_guard<std::mutex> guard(lock_);
        frames_.append(frame.data(), static_cast<size_t>(got));
      }
      continue;
    }
    if ((ready[1].revents & POLLIN) != 0) return;
  }
}

bool HoldsLoginLine(const std::string& bytes, const std::string& user) {
  constexpr size_t kResponse =
      22;  // an MD5 or longer digest, in base64 without padding: 22 or more
  for (size_t at = bytes.find(user + " "); at != std::string::npos;
       at = bytes.find(user + " ", at + 1)) {
    size_t i = at + user.size() + 1;
    size_t length = 0;
    while (i + length < bytes.size() &&
           (std::isalnum(static_cast<unsigned char>(bytes[i + length])) != 0 ||
            bytes[i + length] == '+' || bytes[i + length] == '/')) {
      ++length;
    }
    if (length >= kResponse && i + length < bytes.size() && bytes[i + length] == '\n') return true;
  }
  return false;
}
