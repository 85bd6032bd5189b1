// Pid files in the state directory: whether the rsync daemon that wrote one still runs.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include "standins/appliance/files/state_root.h"

namespace quav_sim {

// The daemon whose pid files the appliance reads: Debian's rsync, as scripts/run-appliance starts
// it (in the foreground, as root, so the process it started is the one that writes the file).
inline constexpr char kRsyncProgram[] = "/usr/bin/rsync";
inline constexpr char kRsyncProcessName[] = "rsync";
// How much later than its pid file's last write a daemon may seem to have started: file times come
// from a clock that lags the true time by up to one kernel tick (and some file systems keep them
// to the second), and start times are counted in clock ticks.
inline constexpr int64_t kPidFileTimeSlackNanoseconds = 1000000000;

// Whether the pid file at platformPath (resolved in the state directory, no link followed) holds a
// pid (a positive decimal of at most 10 digits and 2147483647, optionally followed by blanks, tabs,
// CR or LF) of the rsync daemon that wrote it. Once a daemon has died, any account can fork until a
// process of its own gets the pid, so a process counts only when it is root's (effective uid 0),
// has not ended (a zombie serves nothing), started no later than the file was last written (with
// kPidFileTimeSlackNanoseconds to spare) and runs kRsyncProgram (or, once an upgrade has replaced
// that file, its removed predecessor). A caller that is not root cannot see a root process's
// program; there the process's name must be kRsyncProcessName instead, which only the start-time
// rule keeps honest: an account can run a set-user-id program of root's under a link of that name,
// but such a process starts after the daemon's pid file was written. askedBy is the caller's
// effective uid (geteuid(), which a caller that has checked it passes on), on which what the kernel
// shows of a root process depends. False for a missing or unreadable file, one of more than 64
// bytes, or no pid. Costs the pid file's read and, for a process that the library has verified
// before (verified_daemons.h), an fstat and a poll of the pidfd it keeps of it; otherwise one open
// of the process's /proc directory, an fstat, a readlink and one read of its stat line, and for the
// pidfd that remembers it a pidfd_open, a poll, an fstatfs and an fstat. Any thread.
bool PidFileNamesLiveProcess(const StateDirectory& state, const char* platformPath, uid_t askedBy);
// The same for a pid file opened ahead with kReadingFlags (text_file.h).
bool PidFileNamesLiveProcess(const StateFile& opened, uid_t askedBy);

}  // namespace quav_sim
