// A control group of the test's own under the kernel's pids controller (cgroup v2 where it has the
// controller, else v1's pids hierarchy), with a limit on its tasks, as systemd's TasksMax gives a
// service: a fork or thread beyond the limit fails, and the group counts each such failure.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>

class PidsCgroup {
 public:
  // The group, made with that limit; null when this machine offers no pids controller that root
  // can make a group in (why, in *reason).
  static std::unique_ptr<PidsCgroup> Make(int maxTasks, std::string* reason);
  // Moves what is left in it to the parent group and removes it.
  ~PidsCgroup();
  PidsCgroup(const PidsCgroup&) = delete;
  PidsCgroup& operator=(const PidsCgroup&) = delete;

  // Puts the process in the group (its children to come are in it too). Throws
  // std::runtime_error when the kernel refuses.
  void Join(pid_t pid) const;
  // The tasks in it now.
  long Current() const;
  // How many forks and new threads the limit has refused so far.
  long RefusedForks() const;

 private:
  PidsCgroup(std::string directory, std::string parent)
      : directory_(std::move(directory)), parent_(std::move(parent)) {}

  const std::string directory_;
  const std::string parent_;
};
