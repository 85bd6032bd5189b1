// rsync_connections_ended LOCK_FILE: returns once no connection of the rsync daemon whose lock
// file that is holds a slot, for the browser test, which cannot wait on another process's locks
// itself. Exit status 0 then, 1 when a connection outlived the bound, 2 for a wrong command line.
#include <cstdio>

#include "tests/rsync_push/connection_slots.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    (void)std::fprintf(stderr, "usage: rsync_connections_ended LOCK_FILE\n");
    return 2;
  }
  return WaitUntilNoConnection(argv[1]) ? 0 : 1;
}
