// The module's entry point and method table, the whole of what it declares to its host.
#pragma once

#include "api/webapi.h"

extern "C" {

// The rows "QUAV.MVX.Server" 1 "get" and "set", then the all-zero terminator. Static data: complete
// once the module is loaded, never written.
QUAV_MVX_API extern const ApiTableEntry gTable[3];

// Returns gTable. Reads nothing, allocates nothing, cannot fail; every call returns the same
// address.
QUAV_MVX_API const ApiTableEntry* GetAPITable(void);

}  // extern "C"

static_assert(sizeof(void*) != 4 || sizeof(gTable) == 48,
              "the table is 48 bytes where pointers are 4 bytes");
