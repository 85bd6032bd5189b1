// A single-threaded program that prints how many threads its process holds: one, plus whatever
// an emulator running it has started for itself (a sanitizer's own threads are left out).
#include <stdio.h>

#include "tests/support/program_threads.h"

int main() {
  printf("%d\n", ProgramThreadCount());
  return 0;
}
