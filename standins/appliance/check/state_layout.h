// The state's layout (standins/appliance/state-layout): the owner and mode of each fixed path of a
// state tree, as scripts/prepare-state gives them. The build compiles the file in.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace quav_sim {

struct LayoutEntry {
  bool directory = false;
  bool accounts = false;       // the host's account's, not root's
  std::optional<mode_t> mode;  // none: the mode is kept
  std::string path;            // below the state directory; "." is the directory itself
};

// The layout's entries, in its order. Throws std::logic_error on a line of no known kind (the
// build's copy of the file is broken). Any thread.
const std::vector<LayoutEntry>& StateLayout();

}  // namespace quav_sim
