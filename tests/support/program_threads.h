// Counting the threads of a program under test. Under an emulator every process also holds the
// emulator's own threads; these counts leave them out.
#pragma once

#include <sys/types.h>

// The threads the emulator adds to each process it runs (0 without an emulator), learnt once from
// a single-threaded probe program started the way the tests start programs.
int EmulatorThreadCount();

// The threads of the program that process pid runs, the emulator's own left out; -1 when the
// process is gone.
int ProgramThreadCount(pid_t pid);
