// Where a process waits, read from /proc: what the supervisor logs of a worker that misses the stop
// deadline, so the log says what it was stuck in before it is killed.
#pragma once

#include <sys/types.h>

#include <string>

namespace webapi {

// "state S, system call 232, in ep_poll" (the kernel's innermost frame only where /proc shows the
// stack); "gone" when the process is. Reads nothing the process can write.
std::string DescribeWait(pid_t pid);

}  // namespace webapi
