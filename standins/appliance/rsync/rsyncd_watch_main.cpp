// rsyncd-watch: runs beside the rsync daemon and ends each session whose client has sent nothing
// for SILENCE seconds while the session's own processes did no work in that time; with LOG_FILE,
// keeps the daemon's log within LOG_BYTES (daemon_log.h), looking at it every second.
//
//   rsyncd-watch DAEMON_PID SILENCE [LOG_FILE LOG_BYTES]   (SILENCE in seconds, or as 500ms)
//
// The daemon's own timeout cannot do it: its generator writes a keepalive to the client every half
// timeout, the kernel takes each write into the socket's buffer, and the daemon counts a write as
// activity, so a session whose client was stopped or cut off lives until TCP gives up (a quarter of
// an hour), holding its slot and keeping get at "syncing". The socket knows better: tcp_info says
// when the client last sent data. A busy session is never cut: a long scan of an unchanged tree
// sends only keepalives too, but its processes use processor time, which this also watches. An
// ended session gets SIGTERM, so that rsync keeps what a partial directory holds, then SIGKILL if
// it lingers. Runs as root; exits when the daemon does.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "standins/appliance/rsync/daemon_log.h"
#include "standins/appliance/rsync/daemon_sessions.h"
#include "standins/system/decimal.h"
#include "standins/system/unique_fd.h"

namespace {

// A session lingering this long after SIGTERM gets SIGKILL.
constexpr int64_t kTermToKillMs = 5000;

int64_t NowMs() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

struct Seen {
  uint64_t processorTicks = 0;
  int64_t workedAtMs = 0;  // when its processor time last grew, or when it was first seen
  int64_t termAtMs = -1;   // when it was sent SIGTERM
};

}  // namespace

// SILENCE in milliseconds: whole seconds, or milliseconds ending in "ms"; 0 when it is neither or
// outside 50 ms to a day.
int64_t ParseSilence(std::string_view text) {
  int64_t unit = 1000;
  if (text.size() > 2 && text.substr(text.size() - 2) == "ms") {
    text.remove_suffix(2);
    unit = 1;
  }
  int64_t value = 0;
  if (!standin::ParseDecimal(text, &value) || value < 0 || value > 86400000 / unit) return 0;
  value *= unit;
  return value >= 50 ? value : 0;
}

int main(int argc, char** argv) {
  pid_t daemon = 0;
  const int64_t silenceMs = argc == 3 || argc == 5 ? ParseSilence(argv[2]) : 0;
  size_t logBytes = 0;
  if ((argc != 3 && argc != 5) || !standin::ParseDecimal(std::string_view(argv[1]), &daemon) ||
      daemon <= 1 || silenceMs == 0 ||
      (argc == 5 &&
       (!standin::ParseDecimal(std::string_view(argv[4]), &logBytes) || logBytes < 4096))) {
    (void)fprintf(
        stderr,
        "rsyncd-watch: usage: DAEMON_PID SILENCE [LOG_FILE LOG_BYTES] (SILENCE in seconds, "
        "or milliseconds as 500ms; LOG_BYTES at least 4096)\n");
    return 2;
  }
  const std::string logFile = argc == 5 ? argv[3] : "";
  standin::UniqueFd daemonProcess(static_cast<int>(syscall(SYS_pidfd_open, daemon, 0)));
  if (!daemonProcess.valid()) {
    (void)fprintf(stderr, "rsyncd-watch: no daemon with pid %d\n", static_cast<int>(daemon));
    return 1;
  }
  // Looked at four times a bound, so a dead session goes within a quarter more than the bound;
  // and at least every second for the log, which a flood of connections fills quickly.
  const int roundMs = static_cast<int>(std::clamp<int64_t>(silenceMs / 4, 10, 1000));
  std::map<std::pair<pid_t, uint64_t>, Seen> seen;
  for (;;) {
    pollfd daemonEnd{daemonProcess.get(), POLLIN, 0};
    int ready = poll(&daemonEnd, 1, roundMs);
    if (ready > 0) return 0;  // the daemon has exited
    if (ready < 0 && errno != EINTR) return 1;
    bool rotated = false;
    if (!logFile.empty() && !quav_sim::KeepDaemonLogWithin(logFile, logBytes, &rotated)) {
      (void)fprintf(stderr, "rsyncd-watch: cannot keep %s within its bound: %s\n", logFile.c_str(),
                    strerrordesc_np(errno));
    } else if (rotated) {
      (void)fprintf(stderr,
                    "rsyncd-watch: kept %s within its bound: its newest lines are in %s.1\n",
                    logFile.c_str(), logFile.c_str());
    }
    const int64_t now = NowMs();
    std::map<std::pair<pid_t, uint64_t>, Seen> next;
    for (const quav_sim::DaemonSession& session : quav_sim::ReadDaemonSessions(daemon)) {
      const auto key = std::make_pair(session.leader, session.leaderStart);
      auto found = seen.find(key);
      Seen state = found != seen.end() ? found->second : Seen{session.processorTicks, now, -1};
      if (session.processorTicks != state.processorTicks) {
        state.processorTicks = session.processorTicks;
        state.workedAtMs = now;
      }
      if (state.termAtMs >= 0) {
        if (now - state.termAtMs >= kTermToKillMs) quav_sim::SignalSession(session, SIGKILL);
      } else if (session.clientSilenceKnown && session.clientSilenceMs >= silenceMs &&
                 now - state.workedAtMs >= silenceMs) {
        (void)fprintf(
            stderr,
            "rsyncd-watch: ending the session of connection %d: its client has sent nothing "
            "for %.1f s and it has done no work for %.1f s\n",
            static_cast<int>(session.leader), session.clientSilenceMs / 1000.0,
            static_cast<double>(now - state.workedAtMs) / 1000.0);
        quav_sim::SignalSession(session, SIGTERM);
        state.termAtMs = now;
      }
      next.emplace(key, state);
    }
    seen.swap(next);
  }
}
