// libquavcore: tells whether the rsync daemon that wrote a pid file in the state directory still
// runs behind its pid.
#include <unistd.h>

#include "platform/quavcore.h"
#include "standins/appliance/calls/c_boundary.h"
#include "standins/appliance/calls/export.h"
#include "standins/appliance/daemon/pid_file.h"
#include "standins/appliance/files/state_root.h"

namespace {

int IsAlive(const char* pidFile) {
  quav_sim::StateDirectory state;
  if (pidFile == nullptr || !state.Open("QLIBCProcAliveByPidFile")) return 0;
  return quav_sim::PidFileNamesLiveProcess(state, pidFile, geteuid()) ? 1 : 0;
}

}  // namespace

extern "C" QUAV_SIM_EXPORT int QLIBCProcAliveByPidFile(const char* pidFile) try {
  return IsAlive(pidFile);
} catch (...) {
  return quav_sim::FailedByThrow(0);
}
