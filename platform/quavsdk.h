// The appliance SDK library (libquavsdk): the sync service switch and volume path parsing.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Flag word bits of VolumePathInfo.
#define VOLUME_FLAG_MOUNTED 0x1u
#define VOLUME_FLAG_EXTERNAL 0x2u
#define VOLUME_FLAG_SERVICE_READY 0x4u  // the volume can hold a service's data

// A parsed volume: 132 bytes on every target, its flag word at offset 128.
typedef struct VolumePathInfo {
  int32_t volume_id;
  char volume_name[60];
  char mount_point[64];
  uint32_t flags;
} VolumePathInfo;

// Switches the sync server service on (enable 1) or off (enable 0). The other two arguments are
// reserved and must be 0. Returns a negative value on failure. Needs effective uid 0.
int QUAVUISetMVX(int enable, int reserved1, int reserved2);

// Parses a volume path (the volume's mount point, or a path below it) into info. Returns a negative
// value when the path names no known volume.
int VolumePathParseEx(const char* path, VolumePathInfo* info);

#ifdef __cplusplus
}  // extern "C"
#endif

#ifdef __cplusplus
static_assert(sizeof(VolumePathInfo) == 132, "VolumePathInfo is 132 bytes on every target");
static_assert(offsetof(VolumePathInfo, flags) == 128, "the flag word sits at offset 128");
#endif
