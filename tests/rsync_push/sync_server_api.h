// The calls of QUAV.MVX.Server that the push tests make, to a host serving the module on a port of
// loopback.
#pragma once

#include <string>

#include <json/value.h>

// The answer to a call (parameters as "&name=value..."), parsed; a string saying what came
// instead when the answer is no JSON.
Json::Value CallSyncServer(int port, const std::string& method, const std::string& parameters = "");
// What get answers in "status"; "601" and the like for an error, "" when it has none.
std::string SyncServerStatus(int port);
// Whether set with that value answers success.
bool SwitchSyncServer(int port, bool on);
