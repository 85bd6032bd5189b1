// A module that needs a library outside its allowed set: the binary checks must refuse it.
#include "api/webapi.h"

int UnexpectedHelper();  // defined by libunexpected_dependency

namespace {
const ApiTableEntry kTable[] = {{nullptr, 0, nullptr, nullptr}};
}  // namespace

extern "C" __attribute__((visibility("default"))) const ApiTableEntry* GetAPITable() {
  return UnexpectedHelper() == 0 ? kTable : nullptr;
}
