// A fresh simulated appliance for one test: a state directory inside a new directory that every
// account can reach (wherever the checkout lives), named in this process's QUAV_SIM_ROOT for the
// fixture's life, and removed with everything in it at its end. Its helpers take the appliance's
// own paths ("/etc/config/mvx.conf"), which resolve inside the state directory.
#pragma once

#include <memory>
#include <string>
#include <vector>

class SpawnedProgram;

class TemporaryAppliance {
 public:
  enum class Contents {
    kEmpty,             // an empty state directory (mode 0755) for the test to fill
    kPreparedByScript,  // scripts/prepare-state's copy of the default state, as
                        // scripts/run-appliance prepares its own
  };

  // The options are scripts/prepare-state's, given at each preparation.
  explicit TemporaryAppliance(Contents contents = Contents::kEmpty,
                              const std::vector<std::string>& prepareOptions = {});
  ~TemporaryAppliance();
  TemporaryAppliance(const TemporaryAppliance&) = delete;
  TemporaryAppliance& operator=(const TemporaryAppliance&) = delete;

  const std::string& root() const { return root_; }
  // The host path of an appliance path; a relative one ("etc/config/mvx.conf") resolves from the
  // appliance's root, as the platform's calls resolve it.
  std::string PathOf(const std::string& appliancePath) const;

  // Runs scripts/prepare-state on the state again, as each start of the main job does; throws when
  // it refuses.
  void Prepare() const;
  // Fills the directory in this process with a copy of the committed default state and the default
  // volumes' directories, without scripts/prepare-state.
  void CopyDefaultState() const;
  // Runs the appliance's check of the tree (quav-sim-check-state, for the account nobody), as
  // scripts/run-appliance runs it before it starts a host as root; throws when the check refuses
  // the tree, whose line the check has written to stderr.
  void CheckTree() const;
  // The words that start the command after them with QUAV_SIM_ROOT naming this appliance, as a
  // host's modules find it.
  std::vector<std::string> Environment() const;

  // Replaces a file (creating its directories) and reads one back ("" when it is missing).
  void Write(const std::string& appliancePath, const std::string& contents) const;
  std::string Read(const std::string& appliancePath) const;
  bool Exists(const std::string& appliancePath) const;
  void Remove(const std::string& appliancePath) const;
  // The value of key in a key=value file; "<absent>" when it has no such line.
  std::string ValueOf(const std::string& appliancePath, const std::string& key) const;
  // Makes the named platform call fail through its fault-injection file (/sim/fail/<call>).
  void InjectFault(const std::string& call) const;
  // Writes the rsync pid file naming a live process that the appliance takes for its rsync daemon:
  // root's, running Debian's rsync program, started before the file was written. It is an rsync
  // in server mode, started at the first call and waiting for a client on its input until the
  // fixture ends; later calls write its pid again. Throws when it cannot start. Needs root, as
  // the calls that ask for the daemon do.
  void MarkRsyncDaemonAlive() const;
  // The pid that MarkRsyncDaemonAlive writes (starting that process when needed).
  int RsyncDaemonStandInPid() const;

 private:
  std::string parent_;  // the temporary directory that holds the state directory
  std::string root_;
  std::vector<std::string> prepareOptions_;
  // The process behind MarkRsyncDaemonAlive's pid file, once started: the fixture's helpers are
  // const, as the state directory they arrange is not the object's own.
  mutable std::unique_ptr<SpawnedProgram> rsyncStandIn_;
};
