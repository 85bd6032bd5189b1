// libquavcore: answers capability queries from the state directory's model file.
#include "platform/quavcore.h"
#include "standins/appliance/calls/c_boundary.h"
#include "standins/appliance/calls/export.h"
#include "standins/appliance/records/model_capabilities.h"
#include "standins/appliance/files/state_root.h"

namespace {

int HasCapability(const char* key) {
  using namespace quav_sim;
  StateDirectory state;
  // ModelHasCapability refuses an invalid key.
  if (key == nullptr || !state.Open("QLIBCSupportGet")) return 0;
  return ModelHasCapability(state, key) ? 1 : 0;
}

}  // namespace

extern "C" QUAV_SIM_EXPORT int QLIBCSupportGet(const char* key) try {
  return HasCapability(key);
} catch (...) {
  return quav_sim::FailedByThrow(0);
}
