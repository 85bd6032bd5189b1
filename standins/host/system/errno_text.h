// The text of an errno value, as strerror gives it but safe on any thread (the host logs and
// throws from its workers' threads, where strerror's shared buffer could be overwritten).
#pragma once

#include <string.h>

#include <string>

namespace webapi {

inline std::string ErrnoText(int error) {
  char text[256];
  // GNU strerror_r returns the text, in text or in a static string of its own.
  return strerror_r(error, text, sizeof(text));
}

}  // namespace webapi
