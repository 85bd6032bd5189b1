// Reads the daemon's sessions from /proc, and each connection's tcp_info through a copy of its
// socket taken with pidfd_getfd(2).
#include "standins/appliance/rsync/daemon_sessions.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <string_view>

#include "standins/system/decimal.h"
#include "standins/system/read_to_end.h"

namespace quav_sim {
namespace {

// A file of /proc, whole.
bool ReadProcFile(const std::string& path, std::string* text) {
  standin::UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return file.valid() && standin::ReadToEnd(file.get(), 1 << 20, text);
}

struct ProcessStat {
  pid_t parent = 0;
  uint64_t ticks = 0;  // utime + stime
  uint64_t start = 0;
};

// /proc/PID/stat: the name in parentheses may hold anything, so the fields are counted from the
// last ')'; then state (3), ppid (4), ... utime (14), stime (15), ... starttime (22).
bool ReadStat(pid_t pid, ProcessStat* stat) {
  std::string text;
  if (!ReadProcFile("/proc/" + std::to_string(pid) + "/stat", &text)) return false;
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  for (int number = 3; fields >> field && number <= 22; ++number) {
    uint64_t value = 0;
    if (number == 3) continue;
    if (!standin::ParseDecimal(field, &value)) continue;
    if (number == 4) stat->parent = static_cast<pid_t>(value);
    if (number == 14 || number == 15) stat->ticks += value;
    if (number == 22) {
      stat->start = value;
      return true;
    }
  }
  return false;
}

std::vector<pid_t> Children(pid_t pid) {
  std::vector<pid_t> children;
  std::string text;
  const std::string path =
      "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
  if (!ReadProcFile(path, &text)) return children;
  std::istringstream words(text);
  for (pid_t child = 0; words >> child;) children.push_back(child);
  return children;
}

standin::UniqueFd OpenPid(pid_t pid) {
  return standin::UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
}

// The least time since the client sent data, over the TCP sockets the leader holds.
bool ClientSilence(pid_t leader, uint32_t* silenceMs) {
  standin::UniqueFd process = OpenPid(leader);
  if (!process.valid()) return false;
  const std::string fds = "/proc/" + std::to_string(leader) + "/fd";
  DIR* directory = opendir(fds.c_str());
  if (directory == nullptr) return false;
  bool known = false;
  while (const dirent* entry = readdir(directory)) {
    int target = -1;
    if (!standin::ParseDecimal(std::string_view(entry->d_name), &target)) continue;
    char link[64];
    ssize_t length = readlinkat(dirfd(directory), entry->d_name, link, sizeof(link) - 1);
    if (length <= 0 ||
        std::string_view(link, static_cast<size_t>(length)).rfind("socket:", 0) != 0) {
      continue;
    }
    standin::UniqueFd socket(static_cast<int>(syscall(SYS_pidfd_getfd, process.get(), target, 0)));
    struct tcp_info info {};
    socklen_t size = sizeof(info);
    // A short answer (an emulator's, which passes options through as integers) says nothing.
    constexpr socklen_t kNeeded =
        offsetof(struct tcp_info, tcpi_last_data_recv) + sizeof(info.tcpi_last_data_recv);
    if (!socket.valid() || getsockopt(socket.get(), IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < kNeeded) {
      continue;
    }
    if (!known || info.tcpi_last_data_recv < *silenceMs) *silenceMs = info.tcpi_last_data_recv;
    known = true;
  }
  closedir(directory);
  return known;
}

}  // namespace

std::vector<DaemonSession> ReadDaemonSessions(pid_t daemon) {
  std::vector<DaemonSession> sessions;
  for (pid_t leader : Children(daemon)) {
    DaemonSession session;
    ProcessStat stat;
    if (!ReadStat(leader, &stat) || stat.parent != daemon) continue;
    session.leader = leader;
    session.leaderStart = stat.start;
    // Everything below the leader: the transfer's processes, and whatever they started.
    std::vector<pid_t> pending{leader};
    while (!pending.empty()) {
      pid_t pid = pending.back();
      pending.pop_back();
      ProcessStat below;
      if (!ReadStat(pid, &below)) continue;
      session.processes.push_back({pid, below.start});
      session.processorTicks += below.ticks;
      for (pid_t child : Children(pid)) pending.push_back(child);
    }
    session.clientSilenceKnown = ClientSilence(leader, &session.clientSilenceMs);
    sessions.push_back(std::move(session));
  }
  return sessions;
}

int SignalSession(const DaemonSession& session, int signal) {
  int signalled = 0;
  for (const SessionProcess& member : session.processes) {
    // The pid descriptor names one process for good; its start time says it is the one read.
    standin::UniqueFd process = OpenPid(member.pid);
    ProcessStat stat;
    if (!process.valid() || !ReadStat(member.pid, &stat) || stat.start != member.start) continue;
    if (syscall(SYS_pidfd_send_signal, process.get(), signal, nullptr, 0) == 0) ++signalled;
  }
  return signalled;
}

}  // namespace quav_sim
