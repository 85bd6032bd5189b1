// The method table of "QUAV.MVX.Server" and the entry that hands it to the host.
#include "api/module_entry.h"

#include "server/handlers.h"

namespace {
constexpr char kApiName[] = "QUAV.MVX.Server";
}  // namespace

extern "C" {

// Constant data with link-time addresses only: loading the module runs none of its code.
const ApiTableEntry gTable[3] = {
    {kApiName, 1, "get", GetServerV1},
    {kApiName, 1, "set", SetServerV1},
    {nullptr, 0, nullptr, nullptr},
};

const ApiTableEntry* GetAPITable(void) {
  return gTable;
}

}  // extern "C"
