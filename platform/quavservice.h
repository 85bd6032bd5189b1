// The appliance service library (libquavservice): the service-to-volume map.
#pragma once

#include "platform/quavsdk.h"

#ifdef __cplusplus
extern "C" {
#endif

// Records that the service keeps its data on the volume. The last argument is reserved (0). Returns
// a negative value on failure.
int QUAVServiceVolumeRegister(const char* service, const VolumePathInfo* info, int reserved);

// Removes the service's entry; removing an absent entry succeeds. The last argument is reserved
// (0). Returns a negative value on failure.
int QUAVServiceVolumeUnregister(const char* service, int reserved);

// Writes the mount point of the volume the service is mapped to into path (size bytes, NUL
// terminated). Returns a negative value on failure, 0 when the service has no volume, a positive
// value when path holds the volume's mount point.
int QUAVShareServiceVolumeGetbyLink(const char* service, char* path, int size);

#ifdef __cplusplus
}  // extern "C"
#endif
