// A new network namespace with loopback up, and a new mount namespace that shares nothing back.
#include "tests/rsync_push/private_namespaces.h"

#include <sched.h>
#include <sys/mount.h>

#include <stdexcept>
#include <string>

#include "tests/support/child_process.h"

void EnterPrivateNamespaces() {
  if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) throw std::runtime_error("unshare failed");
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    throw std::runtime_error("cannot make the mounts private");
  }
  // iproute2's ip is native, like rsync: it needs no emulator.
  CapturedRun run = RunCapturingOutput({"ip", "link", "set", "lo", "up"});
  if (run.exit_code != 0) {
    throw std::runtime_error("cannot bring loopback up: " + run.output);
  }
}
