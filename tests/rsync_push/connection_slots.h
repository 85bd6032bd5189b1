// The rsync daemon's connection slots, as its lock file shows them: each connection to a module
// with "max connections" holds a lock on its slot for as long as its process lives, and an admitted
// client's connection one of the appliance's admission slots on the same file.
#pragma once

#include <string>

// Waits until no slot of the daemon's lock file is held, neither a connection's nor an admission's:
// every connection has ended, its processes with it. The kernel says when, by granting a lock of
// the caller's own over the slots, which is dropped at once; a connection or an admission in that
// instant would be refused, so call this only once no client is on its way in (a read of the sync
// state is never disturbed). Returns false after a bound that only a hung transfer reaches.
bool WaitUntilNoConnection(const std::string& lockFile);

// How many admission slots are held now (of the first 64).
int AdmittedCount(const std::string& lockFile);

// Waits until at least `count` admission slots are held: the admission program has let that many
// clients in. The kernel signals no taken lock, so this looks again until it holds; false after a
// bound that only a client that is never admitted reaches.
bool WaitUntilAdmitted(const std::string& lockFile, int count);
