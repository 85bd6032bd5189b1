// Gives the calling test process, and everything it starts afterwards, a network of its own with
// only loopback up (so the rsync daemon can take its fixed port whatever else runs) and mounts of
// its own (so a test's small volume is seen by its processes alone and goes with them).
#pragma once

// Throws std::runtime_error when it cannot (it needs root).
void EnterPrivateNamespaces();
