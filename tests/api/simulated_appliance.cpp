// A fresh simulated appliance for one test.
#include "tests/api/simulated_appliance.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

// Exports the path only after the copy has succeeded, so a constructor that throws leaves
// QUAV_SIM_ROOT as it was; the destructor unsets the variable before it removes the tree.
SimulatedAppliance::SimulatedAppliance() {
  std::string pattern = (std::filesystem::temp_directory_path() / "mvx-appliance-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the directory's real name
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a state directory");
  root_ = pattern;
  std::filesystem::copy(MVX_DEFAULT_STATE_DIR, root_, std::filesystem::copy_options::recursive);
  setenv("QUAV_SIM_ROOT", root_.c_str(), 1);
}

SimulatedAppliance::~SimulatedAppliance() {
  unsetenv("QUAV_SIM_ROOT");
  // The error_code overload reports a failed removal here instead of throwing from the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void SimulatedAppliance::StartRsyncDaemonStandIn() {
  std::filesystem::create_directories(root_ + "/var/run");
  std::ofstream(root_ + "/var/run/rsyncd.pid") << getpid() << "\n";
}
