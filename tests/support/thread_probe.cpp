// A single-threaded program that prints how many threads its process holds: one, plus whatever
// an emulator running it has started for itself.
#include <dirent.h>
#include <stdio.h>

int main() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 1;
  int count = 0;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  printf("%d\n", count);
  return 0;
}
