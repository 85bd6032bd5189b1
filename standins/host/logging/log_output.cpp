// Writing log lines to a descriptor, whole.
#include "standins/host/logging/log_output.h"

#include <unistd.h>

#include <cerrno>

namespace webapi {

void DescriptorOutput::Write(std::string_view lines) {
  while (!lines.empty()) {
    ssize_t count = write(fd_, lines.data(), lines.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;  // the descriptor is gone: the lines cannot be kept anywhere
    lines.remove_prefix(static_cast<size_t>(count));
  }
}

}  // namespace webapi
