// The system-log writer, and the C functions of <syslog.h> that the host exports over it.
// The fortified <syslog.h> defines syslog inline; this file defines the real one.
#undef _FORTIFY_SOURCE
#include "standins/host/logging/system_log.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

namespace webapi {
namespace {

// Room before a line for "<191>Dec 23 09:14:51 ", which only the socket's copy carries.
constexpr int kHeaderRoom = 32;
constexpr int kLineBytes = 8192;

// Puts errno back as the caller left it: a module may log a failure before reading errno.
class ErrnoKeeper {
 public:
  ErrnoKeeper() : saved_(errno) {}
  ~ErrnoKeeper() { errno = saved_; }
  ErrnoKeeper(const ErrnoKeeper&) = delete;
  ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;
  int saved() const { return saved_; }

 private:
  const int saved_;
};

// What snprintf wrote into size bytes, given what it wanted to write.
int Written(int wanted, int size) {
  return wanted < 0 ? 0 : std::min(wanted, size - 1);
}

}  // namespace

SystemLog::SystemLog(std::string socket_path, int copy_fd, std::chrono::milliseconds retry_interval)
    : socket_path_(std::move(socket_path)),
      copy_fd_(copy_fd),
      retry_interval_(retry_interval),
      facility_(LOG_USER) {}

SystemLog::~SystemLog() {
  Disconnect();
}

void SystemLog::Open(const char* ident, int options, int facility) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ident != nullptr) ident_ = ident;
  options_ = options;
  if (facility != 0 && (facility & ~LOG_FACMASK) == 0) facility_ = facility;
  if ((options & LOG_NDELAY) != 0 && socket_fd_ < 0) Connect();
}

void SystemLog::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  Disconnect();
  ident_ = nullptr;
  tried_ = false;
}

void SystemLog::CopyTo(LogOutput* output) {
  std::lock_guard<std::mutex> lock(mutex_);
  copy_output_ = output;
}

int SystemLog::SetMask(int mask) {
  std::lock_guard<std::mutex> lock(mutex_);
  int previous = mask_;
  if (mask != 0) mask_ = mask;
  return previous;
}

bool SystemLog::Connect() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path_.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, socket_path_.c_str(), socket_path_.size() + 1);
  socket_fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket_fd_ >= 0 &&
      connect(socket_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    return true;
  }
  Disconnect();
  tried_ = true;
  last_failed_connect_ = std::chrono::steady_clock::now();
  return false;
}

void SystemLog::Disconnect() {
  if (socket_fd_ >= 0) close(socket_fd_);
  socket_fd_ = -1;
}

void SystemLog::Write(int priority, const char* format, va_list arguments) {
  ErrnoKeeper caller_errno;
  priority &= LOG_PRIMASK | LOG_FACMASK;
  std::lock_guard<std::mutex> lock(mutex_);
  if ((LOG_MASK(LOG_PRI(priority)) & mask_) == 0) return;
  if ((priority & LOG_FACMASK) == 0) priority |= facility_;

  // One extra byte for the newline that only the copy gets.
  char buffer[kHeaderRoom + kLineBytes + 1];
  char* line = buffer + kHeaderRoom;
  const char* ident = ident_ != nullptr ? ident_ : program_invocation_short_name;
  int length = (options_ & LOG_PID) != 0
                   ? std::snprintf(line, kLineBytes, "%s[%d]: ", ident, static_cast<int>(getpid()))
                   : std::snprintf(line, kLineBytes, "%s: ", ident);
  length = Written(length, kLineBytes);
  errno = caller_errno.saved();  // for %m
  length += Written(std::vsnprintf(line + length, kLineBytes - length, format, arguments),
                    kLineBytes - length);

  if ((options_ & LOG_PERROR) != 0) {
    bool ended = length > 0 && line[length - 1] == '\n';
    if (!ended) line[length] = '\n';
    const size_t copy_length = static_cast<size_t>(length) + (ended ? 0 : 1);
    if (copy_output_ != nullptr) {
      copy_output_->Write(std::string_view(line, copy_length));
    } else {
      ssize_t ignored = write(copy_fd_, line, copy_length);
      (void)ignored;  // a lost copy has nowhere to be reported
    }
  }

  // While nothing listens, a new connect is tried only once per interval, not for every line.
  if (socket_fd_ < 0 &&
      (!tried_ || std::chrono::steady_clock::now() - last_failed_connect_ >= retry_interval_)) {
    Connect();
  }
  if (socket_fd_ < 0) return;
  char header[kHeaderRoom];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  int header_length = Written(std::snprintf(header, sizeof(header), "<%d>", priority), kHeaderRoom);
  header_length += static_cast<int>(
      std::strftime(header + header_length, sizeof(header) - header_length, "%h %e %T ", &local));
  char* datagram = line - header_length;
  std::memcpy(datagram, header, header_length);
  size_t datagram_length = header_length + length;
  if (send(socket_fd_, datagram, datagram_length, MSG_NOSIGNAL) >= 0) return;
  // The daemon may have restarted: one new connection at once, as glibc tries.
  Disconnect();
  if (Connect() && send(socket_fd_, datagram, datagram_length, MSG_NOSIGNAL) < 0) Disconnect();
}

}  // namespace webapi

namespace {

// Never destroyed: a module may still log while the program's statics are torn down.
webapi::SystemLog& ProcessLog() {
  static auto* log = new webapi::SystemLog("/dev/log", STDERR_FILENO, std::chrono::seconds(1));
  return *log;
}

}  // namespace

void webapi::SendLogCopiesTo(LogOutput* output) {
  ProcessLog().CopyTo(output);
}

// These are the C library's own names and signatures, defined here so that modules bind to them.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
extern "C" {

// The fortified entry points, declared by <syslog.h> only in fortified builds. The flag asks
// glibc to check the format; here it is formatted as any other.
void __syslog_chk(int priority, int flag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void __vsyslog_chk(int priority, int flag, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));

void openlog(const char* ident, int options, int facility) {
  ProcessLog().Open(ident, options, facility);
}

void closelog() {
  ProcessLog().Close();
}

int setlogmask(int mask) noexcept {
  return ProcessLog().SetMask(mask);
}

void vsyslog(int priority, const char* format, va_list arguments) {
  ProcessLog().Write(priority, format, arguments);
}

void syslog(int priority, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  ProcessLog().Write(priority, format, arguments);
  va_end(arguments);
}

void __vsyslog_chk(int priority, int, const char* format, va_list arguments) {
  ProcessLog().Write(priority, format, arguments);
}

void __syslog_chk(int priority, int, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  ProcessLog().Write(priority, format, arguments);
  va_end(arguments);
}

}  // extern "C"
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
