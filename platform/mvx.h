// The sync engine library (libmvx): the sync server's status record and its read and release calls.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The sync server's status as the engine reports it. Callers zero-fill the record before the read
// and release it with mvx_svr_put_status, on every path.
typedef struct SvrStatus {
  int32_t enabled;          // nonzero: the sync server is enabled
  int32_t state;            // 1 syncing, 0 idle; anything else is unknown
  const char* support_tag;  // multi-source support tag, or null; owned by the library
  uint32_t reserved;
} SvrStatus;

// Fills the record. Returns a negative value on failure, 0 or more on success. Needs effective uid
// 0.
int mvx_svr_get_status(SvrStatus* status);

// Releases what mvx_svr_get_status placed in the record and zeroes it. Accepts an all-zero record
// and one left by a failed read.
int mvx_svr_put_status(SvrStatus* status);

#ifdef __cplusplus
}  // extern "C"
#endif

#ifdef __cplusplus
static_assert(sizeof(void*) != 4 || sizeof(SvrStatus) == 16,
              "the status record is 16 bytes where pointers are 4 bytes");
// No 64-bit member, so ARM's 8-byte alignment of such members cannot move a field.
static_assert(offsetof(SvrStatus, enabled) == 0 && offsetof(SvrStatus, state) == 4 &&
                  offsetof(SvrStatus, support_tag) == 8,
              "the status record's fields sit at bytes 0, 4 and 8");
#endif
