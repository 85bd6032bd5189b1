// Token loading and constant-time comparison.
#include "standins/host/access/access_token.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/ip/address.hpp>
#include <cerrno>
#include <stdexcept>

#include "standins/host/system/errno_text.h"
#include "standins/host/system/private_file.h"
#include "standins/system/read_to_end.h"
#include "standins/system/unique_fd.h"

namespace webapi {
namespace {

// Loads the token that requests are checked against and supplies the small string checks around
// it. ReadAccessToken opens the path once, judges the open descriptor and reads from that same
// descriptor, and each rejection leaves as an exception. The remaining functions keep no state:
// when BearerToken finds no bearer value it returns an empty string, which TokenMatches never
// accepts.
[[noreturn]] void Refuse(const std::string& what, const std::string& fix) {
  throw std::runtime_error("unsafe token file: " + what + "; fix: " + fix);
}

}  // namespace

std::string ReadAccessToken(const std::string& path, const std::optional<RunAsAccount>& account) {
  // O_NONBLOCK lets the open of a FIFO return without a writer, so the regular-file check below
  // can turn it away. Without an account a symbolic link is followed.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (account ? O_NOFOLLOW : 0);
  const standin::UniqueFd file(open(path.c_str(), flags));
  if (!file.valid()) {
    const int error = errno;
    if (error == ELOOP && account) {
      Refuse(path + " is a symbolic link", "name the file itself, which root alone may read");
    }
    throw std::runtime_error("cannot read the token file " + path + ": " + ErrnoText(error));
  }
  struct stat info {};
  // Asking the descriptor, not the path, means the file judged is the one read, even if the path
  // is replaced meanwhile.
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    throw std::runtime_error("the token file " + path + " is no regular file");
  }
  if (account) {
    RefuseUnlessPrivate("token file",
                        "keep the token in a file of its own: cp " + path + " NEW && chmod 600 NEW",
                        *account, path, info);
  }
  std::string token;
  if (!standin::ReadToEnd(file.get(), standin::kAnySize, &token)) {
    throw std::runtime_error("cannot read the token file " + path);
  }
  // "abc\r\n" gives "abc", while "abc\n\n" keeps one LF and is refused below.
  if (!token.empty() && token.back() == '\n') token.pop_back();
  if (!token.empty() && token.back() == '\r') token.pop_back();
  if (token.empty()) throw std::runtime_error("the token file " + path + " holds no token");
  for (char c : token) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      throw std::runtime_error("the token file " + path + " holds a control character");
    }
  }
  return token;
}

bool TokenMatches(const std::string& expected, const std::string& presented) {
  if (expected.empty()) return false;
  // Walk the presented token whole and fold every difference, including the lengths, into one
  // value, so the time taken reveals nothing about the expected token.
  volatile unsigned char difference = expected.size() == presented.size() ? 0 : 1;
  // The index wraps so that a longer presented token stays in bounds: "abcabc" against "abc"
  // agrees at each byte, and only the length difference set above rejects it.
  for (size_t i = 0; i < presented.size(); ++i) {
    difference =
        difference | static_cast<unsigned char>(expected[i % expected.size()] ^ presented[i]);
  }
  return difference == 0 && !presented.empty();
}

std::string BearerToken(const std::string& authorization) {
  const std::string kScheme = "Bearer ";
  if (authorization.compare(0, kScheme.size(), kScheme) != 0) return std::string();
  return authorization.substr(kScheme.size());
}

bool IsLoopbackAddress(const std::string& address) {
  if (address == "localhost") return true;
  boost::system::error_code error;
  const boost::asio::ip::address ip = boost::asio::ip::make_address(address, error);
  return !error && ip.is_loopback();
}

}  // namespace webapi
