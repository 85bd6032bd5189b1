// A fresh simulated appliance for one test: a copy of the default state directory, prepared by
// scripts/prepare-state (as scripts/run-appliance prepares its own) in a new directory that every
// account can reach, with helpers to arrange its files the way the platform documentation
// describes.
#pragma once

#include <string>
#include <vector>

class ApplianceState {
 public:
  // Options are scripts/prepare-state's, given at each preparation.
  explicit ApplianceState(const std::vector<std::string>& options = {});
  ~ApplianceState();
  ApplianceState(const ApplianceState&) = delete;
  ApplianceState& operator=(const ApplianceState&) = delete;

  const std::string& root() const { return root_; }
  // Runs scripts/prepare-state on the state again, as each start of the main job does; throws when
  // it refuses.
  void Prepare() const;
  // Runs the appliance's check of the tree (quav-sim-check-state, for the account nobody), as
  // scripts/run-appliance runs it before it starts a host as root; throws when the check refuses
  // the tree, whose line the check has written to stderr.
  void CheckTree() const;
  // The words that start the command after them with QUAV_SIM_ROOT naming this appliance, as a
  // host's modules find it.
  std::vector<std::string> Environment() const;
  // Replaces a file below the root (relative path) with the text, creating its directory.
  void Write(const std::string& relative, const std::string& text) const;
  std::string Read(const std::string& relative) const;
  // The value of key in a key=value file below the root; "<absent>" when it has no such line.
  std::string ValueOf(const std::string& relative, const std::string& key) const;
  // Makes the named platform call fail (sim/fail/<call>).
  void InjectFault(const std::string& call) const;
  // Writes the rsync pid file naming a live process: this test process.
  void MarkRsyncDaemonAlive() const;

 private:
  std::string parent_;  // the temporary directory that holds the state directory
  std::string root_;
  std::vector<std::string> options_;
};
