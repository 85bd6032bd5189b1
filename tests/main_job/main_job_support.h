// Pieces shared by the load and fault tests of the main job (the host serving libMVXServer on a
// simulated appliance): calls on kept connections, what a well-formed answer is, a worker's
// memory, and whether the appliance's files hold a whole state.
#pragma once

#include <json/value.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/standins/host/support/http_client.h"

// A client's connection that reconnects when the host closed it after an answer (its keep-alive
// limit) or when it broke.
class MvxClient {
 public:
  explicit MvxClient(int port) : port_(port) {}
  // GETs method with the query's parameters; the answer, or nothing when none came.
  std::optional<TestAnswer> Call(const std::string& method, const std::string& parameters);

 private:
  int port_;
  std::unique_ptr<TestConnection> connection_;
};

// The parsed answer when it is one well-formed web-API answer (HTTP 200, JSON, "success" true with
// "data", or false with an integer "error"."code"); null otherwise.
Json::Value WellFormedAnswer(const std::optional<TestAnswer>& answer);

// A process's resident memory in KiB (VmRSS of /proc/<pid>/status), or -1.
long ResidentKiB(pid_t pid);

// The temporary files that the appliance's atomic rewrites leave beside mvx.conf, volume.map and
// the rsync daemon's module.
std::vector<std::string> TemporaryFiles(const std::string& stateRoot);

// Empty when mvx.conf, volume.map and the rsync daemon's module hold a state that some set could
// have left: the server off or on with its tag, the module offered or withdrawn (never offered
// while the server is off), the backup service's entry, and the sync service's entry absent or on
// the backup volume. Otherwise what is wrong.
std::string StateProblem(const std::string& stateRoot);
