// Each platform library exports exactly its platform calls, and loads with every symbol resolved.
#include <dlfcn.h>
#include <stdio.h>

#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "tests/support/child_process.h"

namespace {

struct LibraryCase {
  const char* name;
  const char* path;
  std::set<std::string> exports;
};

std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
  std::set<std::string> symbols;
  std::istringstream lines(
      RunCapturingOutput({"nm", "-D", "--defined-only", library}, Captured::kStdoutAlone).output);
  for (std::string line; std::getline(lines, line);) {
    char type = 0;
    char name[400] = {};
    // Lines are "<address> <type> <name>"; type A marks version nodes, which are no symbols.
    if (sscanf(line.c_str(), "%*s %c %399s", &type, name) == 2 && type != 'A') symbols.insert(name);
  }
  return symbols;
}

class ExportedSymbolsTest : public ::testing::TestWithParam<LibraryCase> {};

TEST_P(ExportedSymbolsTest, ExportsExactlyItsPlatformCalls) {
  EXPECT_EQ(DefinedDynamicSymbols(GetParam().path), GetParam().exports);
}

TEST_P(ExportedSymbolsTest, LoadsWithEverySymbolResolved) {
  void* library = dlopen(GetParam().path, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const std::string& name : GetParam().exports) {
    EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
  }
  dlclose(library);
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, ExportedSymbolsTest,
    ::testing::Values(
        LibraryCase{"libmvx", QUAV_SIM_LIBMVX, {"mvx_svr_get_status", "mvx_svr_put_status"}},
        LibraryCase{"libquavsdk", QUAV_SIM_LIBQUAVSDK, {"QUAVUISetMVX", "VolumePathParseEx"}},
        LibraryCase{
            "libquavcore", QUAV_SIM_LIBQUAVCORE, {"QLIBCSupportGet", "QLIBCProcAliveByPidFile"}},
        LibraryCase{"libquavservice",
                    QUAV_SIM_LIBQUAVSERVICE,
                    {"QUAVServiceVolumeRegister", "QUAVServiceVolumeUnregister",
                     "QUAVShareServiceVolumeGetbyLink"}}),
    CaseName<LibraryCase>);

}  // namespace
