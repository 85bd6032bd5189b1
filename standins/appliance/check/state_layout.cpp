// Reads the layout's lines: TYPE OWNER MODE PATH, blank-separated, "#" starting a comment line.
#include "standins/appliance/check/state_layout.h"

#include <sstream>
#include <stdexcept>

#include "state_layout_text.h"

namespace quav_sim {
namespace {

// Turns the compiled-in layout text into entries on the first StateLayout call: ParseLayout skips
// blank and comment lines and ParseLine validates the rest, so one bad line throws and no partial
// list gets out.
LayoutEntry ParseLine(const std::string& line) {
  std::istringstream words(line);
  std::string type, owner, mode, extra;
  LayoutEntry entry;
  // A fifth word fails the line, so a path cannot hold blanks.
  if (!(words >> type >> owner >> mode >> entry.path) || (words >> extra) ||
      (type != "dir" && type != "dir?" && type != "file") ||
      (owner != "root" && owner != "account")) {
    throw std::logic_error("the state's layout holds a line of no known kind: " + line);
  }
  entry.directory = type != "file";
  entry.accounts = owner == "account";
  if (mode != "-") {
    size_t used = 0;
    entry.mode = static_cast<mode_t>(std::stoul(mode, &used, 8));
    // Octal parsing of "0758" stops at the 8 with used 3 of 4, so it throws.
    if (used != mode.size()) throw std::logic_error("the state's layout holds a bad mode: " + line);
  }
  return entry;
}

std::vector<LayoutEntry> ParseLayout() {
  std::vector<LayoutEntry> entries;
  std::istringstream lines(kStateLayoutText);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
    entries.push_back(ParseLine(line));
  }
  return entries;
}

}  // namespace

const std::vector<LayoutEntry>& StateLayout() {
  // After a throw the static stays unset, and the next call parses again.
  static const std::vector<LayoutEntry> entries = ParseLayout();
  return entries;
}

}  // namespace quav_sim
