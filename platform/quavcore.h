// The appliance core library (libquavcore): model capabilities and process liveness.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Returns nonzero when the model has the named capability, 0 when it has not or cannot tell.
int QLIBCSupportGet(const char* key);

// Returns nonzero when the process whose pid the file holds is alive, 0 otherwise (no file, no
// valid pid, no such process).
int QLIBCProcAliveByPidFile(const char* pidFile);

#ifdef __cplusplus
}  // extern "C"
#endif
