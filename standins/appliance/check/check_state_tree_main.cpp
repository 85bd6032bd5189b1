// quav-sim-check-state: the simulated appliance's check of its state tree, which its tooling runs
// as root before a host started as root serves on the tree (see state_tree_check.h for the rule).
// Changes nothing. Exit status 0 when the tree keeps the rule; 2, with one line naming the path
// and the fix, when it does not or cannot be checked.
#include <stdlib.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "standins/appliance/check/account_ids.h"
#include "standins/appliance/check/state_tree_check.h"
#include "standins/project_version.h"

namespace {

constexpr char kProgram[] = "quav-sim-check-state";

// The tree as the platform's calls reach it: links in the state directory's own name resolved,
// so the way checked is the way taken.
std::string ResolvedPath(const std::string& state) {
  char* resolved = realpath(state.c_str(), nullptr);
  if (resolved == nullptr) throw std::runtime_error("cannot resolve the state directory " + state);
  std::string path = resolved;
  free(resolved);
  return path;
}

// Everything of main but the report of what went wrong.
int Run(int argc, char** argv) {
  CLI::App app{std::string(kProgram) +
               ": checks a simulated appliance's state tree before a host started as root serves "
               "on it: the account its handlers run as may write nothing there that root reads or "
               "writes, but etc/config/service_map, and may read no password of the sync service "
               "nor enter its volumes. A tree that breaks the rule gets one line naming the path "
               "and the fix, and exit status 2."};
  std::string state;
  std::string account = "nobody";
  app.add_option("DIR", state, "The state directory")->required();
  app.add_option("--account", account, "The account whose ids the host's handlers run with")
      ->capture_default_str();
  app.set_version_flag("--version", std::string(kProgram) + " " + standins::kProjectVersion,
                       "Print the program's name and version and exit");
  CLI11_PARSE(app, argc, argv);
  quav_sim::CheckStateTree(ResolvedPath(state), quav_sim::LookUpAccountIds(account));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    (void)std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    return 2;
  }
}
