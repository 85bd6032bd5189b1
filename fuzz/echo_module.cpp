// A module for fuzzing the host's decoding: "Fuzz.Echo" 1 "echo" answers the parameters it was
// given.
#include "api/webapi.h"
#include "standins/host/library/request.h"

namespace {

void Echo(QUAV::APIRequest* request, QUAV::APIResponse* response) {
  // Every request the host hands over is its own Request.
  response->SetSuccess(static_cast<const webapi::Request*>(request)->parameters());
}

const ApiTableEntry kTable[] = {{"Fuzz.Echo", 1, "echo", Echo}, {nullptr, 0, nullptr, nullptr}};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ApiTableEntry* GetAPITable() {
  return kTable;
}
