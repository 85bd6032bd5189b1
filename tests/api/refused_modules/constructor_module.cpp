// A module that runs code of its own when it is loaded: the binary checks must refuse it.
#include "api/webapi.h"

namespace {

int gLoaded = 0;

__attribute__((constructor)) void CountLoad() {
  ++gLoaded;
}

const ApiTableEntry kTable[] = {{nullptr, 0, nullptr, nullptr}};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ApiTableEntry* GetAPITable() {
  return gLoaded > 0 ? kTable : nullptr;
}
