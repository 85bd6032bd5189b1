// Looks each name up on PATH, as execvp would.
#include "tests/faulty_link/missing_program.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

// Names are tried in the order given and the first one not found ends the search, so later missing
// programs go unreported. An empty entry between colons means the current directory.
std::string FirstMissingProgram(const std::vector<std::string>& names) {
  const char* path = std::getenv("PATH");
  for (const std::string& name : names) {
    bool found = false;
    std::istringstream directories(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string directory; !found && std::getline(directories, directory, ':');) {
      found = access(((directory.empty() ? "." : directory) + "/" + name).c_str(), X_OK) == 0;
    }
    if (!found) return name;
  }
  return std::string();
}
