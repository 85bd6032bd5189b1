// Test helpers: a temporary state directory for the simulated appliance, named in QUAV_SIM_ROOT for
// the test's lifetime, and child processes for the cases that need their own process or user.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace quav_sim_test {

// Creates an empty state directory (mode 0755) and points QUAV_SIM_ROOT at it; removes both on
// destruction.
class StateDirectory {
 public:
  StateDirectory();
  StateDirectory(const StateDirectory&) = delete;
  StateDirectory& operator=(const StateDirectory&) = delete;
  ~StateDirectory();

  // Fills the directory with a copy of the committed default state and the default volumes'
  // directories.
  void CopyDefaultState();

  // The host path of an appliance path ("/etc/config/mvx.conf").
  std::string PathOf(const std::string& appliancePath) const;

  // Writes a file (creating its directories) and reads one back ("" when it is missing).
  void Write(const std::string& appliancePath, const std::string& contents) const;
  std::string Read(const std::string& appliancePath) const;
  bool Exists(const std::string& appliancePath) const;
  void Remove(const std::string& appliancePath) const;

  // Makes the named platform call fail through its fault-injection file.
  void InjectFault(const std::string& functionName) const;

  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

// Runs body in a forked child and returns its result as the child's exit status (0 to 255), or -1
// when the child died of a signal.
int RunInChild(const std::function<int()>& body);

// As RunInChild, with the child's effective user and group switched to "nobody" (65534) first.
int RunAsUnprivileged(const std::function<int()>& body);

// Names a parameterised case after its "name" member.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// The names of the entries of a directory, sorted.
std::string ListDirectory(const std::string& path);

}  // namespace quav_sim_test
