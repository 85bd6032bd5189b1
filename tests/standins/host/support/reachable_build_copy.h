// A copy of the built host program and of the libraries beside the module, in a fresh directory
// that every account can reach, for tests that run the host under an unprivileged account: the
// build tree may lie where that account cannot go (a checkout in a mode-700 home directory).
#pragma once

#include <string>

class ReachableBuildCopy {
 public:
  // Copies host_program to <copy>/bin/ and every shared library of module_path's directory to
  // <copy>/lib/, so that the run paths ($ORIGIN/../lib, $ORIGIN) find them there. Throws
  // std::runtime_error when a step fails.
  ReachableBuildCopy(const std::string& host_program, const std::string& module_path);
  // Removes the copy.
  ~ReachableBuildCopy();
  ReachableBuildCopy(const ReachableBuildCopy&) = delete;
  ReachableBuildCopy& operator=(const ReachableBuildCopy&) = delete;

  const std::string& host() const { return host_; }
  const std::string& module() const { return module_; }

 private:
  std::string root_;
  std::string host_;
  std::string module_;
};
