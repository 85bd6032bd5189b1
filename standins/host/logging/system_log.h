// The host's own system-log writer. The host program defines openlog, closelog, setlogmask,
// syslog and vsyslog (and the fortified __syslog_chk, __vsyslog_chk) over one SystemLog and
// exports them, so modules loaded with dlopen log through it by ordinary symbol interposition.
// Unlike glibc's, it keeps trying /dev/log only about once a second while nothing listens there,
// instead of creating and closing a socket for every line.
#pragma once

#include <chrono>
#include <cstdarg>
#include <mutex>
#include <string>

#include "standins/host/logging/log_output.h"

namespace webapi {

class SystemLog {
 public:
  // Lines go to the datagram socket at socket_path ("/dev/log" for the process's log) and, with
  // LOG_PERROR, to copy_fd. After a failed connect, no new one is tried for retry_interval.
  SystemLog(std::string socket_path, int copy_fd, std::chrono::milliseconds retry_interval);
  SystemLog(const SystemLog&) = delete;
  SystemLog& operator=(const SystemLog&) = delete;
  ~SystemLog();

  // As glibc's openlog: ident (kept as a pointer, as glibc keeps it; null means the program's
  // name), LOG_PID, LOG_PERROR and LOG_NDELAY options, and the facility of lines that give none.
  void Open(const char* ident, int options, int facility);
  // As glibc's closelog: closes the socket and forgets the ident.
  void Close();
  // As glibc's setlogmask: 0 leaves the mask; returns the previous one.
  int SetMask(int mask);
  // Formats one line (errno as the caller left it, for %m) into a fixed buffer, truncating a line
  // over it; copies it to copy_fd in one write when LOG_PERROR is set, ended by a newline, and
  // sends it with its priority and time to the socket when one is connected or may be tried.
  // Any thread may call; lines are written whole, one at a time.
  void Write(int priority, const char* format, va_list arguments);
  // Sends the copies to output in place of copy_fd; nullptr sends them to copy_fd again. output
  // must outlive its use.
  void CopyTo(LogOutput* output);

 private:
  bool Connect();
  void Disconnect();

  const std::string socket_path_;
  const int copy_fd_;
  LogOutput* copy_output_ = nullptr;
  const std::chrono::milliseconds retry_interval_;
  std::mutex mutex_;
  const char* ident_ = nullptr;
  int options_ = 0;
  int facility_;
  int mask_ = 0xff;
  int socket_fd_ = -1;
  bool tried_ = false;
  std::chrono::steady_clock::time_point last_failed_connect_;
};

// Sends the process's log copies (LOG_PERROR) to output rather than to stderr; nullptr sends them
// to stderr again. The supervisor sends its own lines to the host's log output this way, and a
// forked worker, whose stderr is its pipe to the supervisor, first sends them back to stderr.
// output must outlive its use.
void SendLogCopiesTo(LogOutput* output);

}  // namespace webapi
