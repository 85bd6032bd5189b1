// Passing the workers' lines on whole.
#include "standins/host/logging/log_relay.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace webapi {

namespace {

constexpr size_t kLongestPendingLine = size_t{16} * 1024;

}  // namespace

LogRelay::~LogRelay() {
  for (const Pipe& pipe : pipes_) close(pipe.fd);
}

void LogRelay::Add(int fd) {
  pipes_.push_back(Pipe{fd, std::string()});
}

std::vector<int> LogRelay::fds() const {
  std::vector<int> result;
  for (const Pipe& pipe : pipes_) result.push_back(pipe.fd);
  return result;
}

std::vector<int> LogRelay::fds_to_wait_on(Clock::time_point now) const {
  if (now < rest_until_) return {};
  return fds();
}

int LogRelay::rest_left_ms(Clock::time_point now) const {
  if (now >= rest_until_) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(rest_until_ - now);
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(1, left.count()));
}

void LogRelay::Relay(int fd) {
  auto found =
      std::find_if(pipes_.begin(), pipes_.end(), [fd](const Pipe& pipe) { return pipe.fd == fd; });
  if (found == pipes_.end()) return;
  char buffer[65536];
  ssize_t count = read(fd, buffer, sizeof(buffer));
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (count <= 0) {
    if (!found->pending.empty()) queued_ += found->pending + '\n';
    close(fd);
    pipes_.erase(found);
    return;
  }
  std::string& pending = found->pending;
  pending.append(buffer, static_cast<size_t>(count));
  size_t last_end = pending.rfind('\n');
  if (last_end == std::string::npos) {
    if (pending.size() < kLongestPendingLine) return;
    last_end = pending.size() - 1;
  }
  queued_.append(pending, 0, last_end + 1);
  pending.erase(0, last_end + 1);
}

void LogRelay::Flush(int output_fd) {
  DescriptorOutput output(output_fd);
  Flush(output);
}

void LogRelay::Flush(LogOutput& output) {
  if (queued_.empty()) return;
  output.Write(queued_);
  queued_.clear();
  rest_until_ = Clock::now() + kBatchTime;
}

}  // namespace webapi
