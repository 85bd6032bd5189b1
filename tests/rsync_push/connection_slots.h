// The rsync daemon's connection slots, as its lock file shows them: each connection to a module
// with "max connections" holds a lock on its slot for as long as its process lives, and an admitted
// client's connection one of the appliance's admission slots on the same file.
#pragma once

#include <string>

// Waits until no process holds a lock on the daemon's lock file: every connection has ended, its
// processes with it. Returns false after a bound that only a hung transfer reaches.
bool WaitUntilNoConnection(const std::string& lockFile);

// How many admission slots are held now (of the first 64).
int AdmittedCount(const std::string& lockFile);

// Waits until at least `count` admission slots are held: the admission program has let that many
// clients in. The kernel signals no taken lock, so this looks again until it holds; false after a
// bound that only a client that is never admitted reaches.
bool WaitUntilAdmitted(const std::string& lockFile, int count);
