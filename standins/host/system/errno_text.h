// The text of an errno value, as strerror gives it but in a buffer of the caller's own, so that no
// other thread can overwrite it: callers need not know how many threads their process runs.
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
