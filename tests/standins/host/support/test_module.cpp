// A module for testing the host: handlers that echo, report the process they run in, misbehave or
// crash, so the host's answers to each can be checked.
#include <fcntl.h>
#include <json/value.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "api/webapi.h"
#include "tests/support/program_threads.h"

namespace {

// Answers {"value": <the parameter "value">} as the handler received it.
void Echo(QUAV::APIRequest* request, QUAV::APIResponse* response) {
  Json::Value data(Json::objectValue);
  data["value"] = request->GetParam("value", Json::Value("<absent>"));
  response->SetSuccess(data);
}

// Answers the number of threads of the process the handler runs in, and its ids.
void Process(QUAV::APIRequest*, QUAV::APIResponse* response) {
  Json::Value data(Json::objectValue);
  data["threads"] = ProgramThreadCount();
  data["pid"] = static_cast<int>(getpid());
  uid_t real = 0, effective = 0, saved = 0;
  getresuid(&real, &effective, &saved);
  data["ruid"] = static_cast<int>(real);
  data["euid"] = static_cast<int>(effective);
  data["suid"] = static_cast<int>(saved);
  data["egid"] = static_cast<int>(getegid());
  response->SetSuccess(data);
}

// Ends with root's effective ids, as a privileged section whose restore was refused leaves them.
void LeavesRoot(QUAV::APIRequest*, QUAV::APIResponse* response) {
  bool raised = setresgid(static_cast<gid_t>(-1), 0, static_cast<gid_t>(-1)) == 0 &&
                setresuid(static_cast<uid_t>(-1), 0, static_cast<uid_t>(-1)) == 0;
  response->SetSuccess(Json::Value(raised));
}

void Crash(QUAV::APIRequest*, QUAV::APIResponse*) {
  (void)raise(SIGSEGV);
}

void Silent(QUAV::APIRequest*, QUAV::APIResponse*) {}

void Twice(QUAV::APIRequest*, QUAV::APIResponse* response) {
  response->SetSuccess(Json::Value());
  response->SetError(7, Json::Value());
}

void Throws(QUAV::APIRequest*, QUAV::APIResponse*) {
  throw std::runtime_error("handler failed");
}

// Holds its worker until the test opens the gate: the parameter "gate" names a FIFO, and the
// handler answers once a byte can be read from it (or the writer closes it).
void Gated(QUAV::APIRequest* request, QUAV::APIResponse* response) {
  std::string gate = request->GetParam("gate", Json::Value("")).asString();
  syslog(LOG_INFO, "gated handler waits");
  // A stop signal may interrupt the waits; the handler goes on waiting, as a busy one would.
  int fd;
  while ((fd = open(gate.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
  }
  if (fd < 0) {
    response->SetError(1, Json::Value());
    return;
  }
  char byte = 0;
  ssize_t count;
  while ((count = read(fd, &byte, 1)) < 0 && errno == EINTR) {
  }
  close(fd);
  response->SetSuccess(Json::Value(count >= 0 ? "done" : "gate failed"));
}

const char kApi[] = "Test.Host";

const ApiTableEntry kTable[] = {
    {kApi, 1, "echo", Echo},        {kApi, 1, "process", Process},
    {kApi, 1, "crash", Crash},      {kApi, 1, "silent", Silent},
    {kApi, 1, "twice", Twice},      {kApi, 1, "throws", Throws},
    {kApi, 1, "gated", Gated},      {kApi, 1, "leaves_root", LeavesRoot},
    {nullptr, 0, nullptr, nullptr},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ApiTableEntry* GetAPITable() {
  return kTable;
}
