// The rsync daemon's log file, kept within a bound: the daemon holds it open for appending and
// never reopens it, so its newest lines (at most the bound) are copied aside to FILE.1 (replacing
// the older copy) and FILE is emptied in place, the daemon's next line landing at its new end.
// The lines written between the copy and the emptying, a moment, are lost; FILE.1 never holds more
// than the bound, and FILE no more than what the daemon writes between two looks beyond it.
#pragma once

#include <stddef.h>

#include <string>

namespace quav_sim {

// Copies path aside and empties it when it holds more than maxBytes. Follows no link, and makes
// the copy root's and 0600 like the file. False (errno set) when a step fails; a missing file is
// within its bound.
// *rotated says whether it did.
bool KeepDaemonLogWithin(const std::string& path, size_t maxBytes, bool* rotated);

}  // namespace quav_sim
