// The rsync daemon's connection slots, as its lock file shows them: each connection to a module
// with "max connections" holds a lock on its slot for as long as its process lives.
#pragma once

#include <string>

// Waits until no process holds a lock on the daemon's lock file: every connection has ended, its
// process with it. Returns false after a bound that only a hung transfer reaches.
bool WaitUntilNoConnection(const std::string& lockFile);
