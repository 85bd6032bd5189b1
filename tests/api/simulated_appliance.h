// A fresh simulated appliance for one test: a copy of the default state in a temporary directory,
// named by QUAV_SIM_ROOT for as long as the object lives.
#pragma once

#include <string>

class SimulatedAppliance {
 public:
  SimulatedAppliance();
  ~SimulatedAppliance();
  SimulatedAppliance(const SimulatedAppliance&) = delete;
  SimulatedAppliance& operator=(const SimulatedAppliance&) = delete;

  const std::string& root() const { return root_; }
  // Points the rsync pid file at a process that lives as long as the test: this one.
  void StartRsyncDaemonStandIn();

 private:
  std::string root_;
};
