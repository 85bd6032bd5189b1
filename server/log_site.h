// The handlers' log lines. Each begins with "%s:%d ": the name of the source file that logs and a
// fixed line number, which the appliance's log tooling knows; the message follows.
#pragma once

#include <stdarg.h>
#include <stdio.h>
#include <syslog.h>

// Where a line comes from: a handler's source file name ("get.cpp") and its fixed line number.
struct LogSite {
  const char* file;
  int line;
};

// Logs "<file>:<line> " followed by the message that format and its arguments make, as one line
// through syslog at priority. The message is formatted into a buffer on the stack; one longer than
// it is cut. printf-style, so that the compiler checks every format against its arguments.
// NOLINTNEXTLINE(cert-dcl50-cpp)
__attribute__((format(printf, 3, 4))) inline void LogAt(int priority, const LogSite& site,
                                                        const char* format, ...) {
  char message[2048];
  va_list arguments;
  va_start(arguments, format);
  (void)vsnprintf(message, sizeof(message), format, arguments);
  va_end(arguments);
  syslog(priority, "%s:%d %s", site.file, site.line, message);
}
