// Shared pieces of the handler tests.
#include "tests/server/handler_test_support.h"

std::vector<std::string> PlatformCalls() {
  std::vector<std::string> calls;
  for (const std::string& call : gFake.calls) {
    if (call != "geteuid" && call != "getegid") calls.push_back(call);
  }
  return calls;
}
