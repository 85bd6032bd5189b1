// A module whose entry and table carry C++ names, which a host cannot look up: the binary checks
// must refuse it.
#include "api/webapi.h"

__attribute__((visibility("default"))) extern const ApiTableEntry gTable[1];
const ApiTableEntry gTable[1] = {{nullptr, 0, nullptr, nullptr}};

__attribute__((visibility("default"))) const ApiTableEntry* GetAPITable() {
  return gTable;
}
