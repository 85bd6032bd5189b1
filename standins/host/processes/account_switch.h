// The switch of a process's effective ids to the account its workers run as, and its end.
#pragma once

#include "standins/host/system/run_as_account.h"

namespace webapi {

// When the process runs with effective uid 0: sets its supplementary groups to the account's,
// then its effective group id and effective user id to the account's; the real and saved ids stay
// as they are (0), so a module may raise its effective ids back to root around one call. Throws
// std::runtime_error, naming the failed call, when a step fails or the ids read back differ.
// Without effective uid 0 it changes nothing and returns false; true when it switched. Call before
// any other thread exists: every id change is broadcast to all threads.
bool AdoptAccountIds(const RunAsAccount& account);

// For a process that AdoptAccountIds switched, once it is done: it keeps its real and saved ids
// root's and stays non-dumpable until it has exited, so that the account can neither trace it,
// read its memory or descriptors nor signal it, however little of root's it still holds. Sanitizer
// builds run the leak checker now, as it attaches with ptrace from a helper that shares the
// process's ids: with root's effective ids taken back for the check alone, and then it exits with
// the checker's code when something leaked. Elsewhere does nothing. Call once no other thread runs.
void CheckForLeaksBeforeExit();

}  // namespace webapi
