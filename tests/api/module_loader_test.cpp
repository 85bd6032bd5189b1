// The built module as a host sees it: opened with dlopen, its table walked, its handlers answering
// from the simulated appliance.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "standins/host/library/request.h"
#include "standins/host/library/response.h"
#include "standins/host/modules/module_loader.h"
#include "tests/support/temporary_appliance.h"

namespace {

// Each test starts with one opened module and an empty route set. Tests that look up routes must
// first move the module into modules and must not use the module member afterwards.
class ModuleLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns before the module is opened, and gtest then leaves the test body out, so no
    // test runs with a null module.
    if (geteuid() != 0) GTEST_SKIP() << "the simulated status read needs root";
    module = webapi::Module::Open(MVX_MODULE_PATH);
  }

  // Needs modules to hold the module already. The route check is an EXPECT because ASSERT cannot
  // be used in a function that returns a value. After a failed lookup the null check avoids a
  // crash, and the caller gets a response that no handler has touched.
  webapi::Response Call(const std::string& method, Json::Value parameters) {
    webapi::Route route = modules.Find("QUAV.MVX.Server", 1, method);
    EXPECT_EQ(route.status, webapi::RouteStatus::kFound);
    webapi::Request request(std::move(parameters));
    webapi::Response response;
    if (route.handler != nullptr) route.handler(&request, &response);
    return response;
  }

  // Declared first, so it exists before SetUp opens the module and is destroyed after modules and
  // module.
  TemporaryAppliance appliance{TemporaryAppliance::Contents::kPreparedByScript};
  std::unique_ptr<webapi::Module> module;
  webapi::ModuleSet modules;
};

TEST_F(ModuleLoaderTest, TableHoldsGetThenSetAndEndsAtTheTerminator) {
  // A second reference to the module that the fixture holds open, kept to the end of the process.
  void* handle = dlopen(MVX_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD gives a handle only for a library that is already loaded, so the addresses dlsym
  // finds below belong to the same copy as the fixture's rows.
  ASSERT_NE(handle, nullptr);
  auto entry = reinterpret_cast<GetAPITableFunction>(dlsym(handle, "GetAPITable"));
  // cppcheck-suppress resourceLeak
  ASSERT_NE(entry, nullptr);
  const ApiTableEntry* table = entry();
  EXPECT_EQ(table, entry());
  EXPECT_EQ(static_cast<const void*>(table), dlsym(handle, "gTable"));

  // cppcheck-suppress resourceLeak
  ASSERT_EQ(module->rows().size(), 2u);
  const ApiTableEntry& get = *module->rows()[0];
  const ApiTableEntry& set = *module->rows()[1];
  EXPECT_STREQ(get.api, "QUAV.MVX.Server");
  EXPECT_EQ(get.version, 1);
  EXPECT_STREQ(get.method, "get");
  // dlsym looks up the linker's symbol name, which for a C++ function encodes its parameter types.
  // Renaming a handler or changing its parameters therefore fails here until the string is changed
  // too.
  EXPECT_EQ(reinterpret_cast<void*>(get.handler),
            dlsym(handle, "_Z11GetServerV1PN4QUAV10APIRequestEPNS_11APIResponseE"));
  EXPECT_STREQ(set.api, "QUAV.MVX.Server");
  EXPECT_EQ(set.version, 1);
  EXPECT_STREQ(set.method, "set");
  EXPECT_EQ(reinterpret_cast<void*>(set.handler),
            dlsym(handle, "_Z11SetServerV1PN4QUAV10APIRequestEPNS_11APIResponseE"));
  // The rows leave the terminator out: two rows at indexes 0 and 1, so the terminator is at index
  // 2.
  const ApiTableEntry& terminator = table[2];
  EXPECT_EQ(terminator.api, nullptr);
  EXPECT_EQ(terminator.version, 0);
  EXPECT_EQ(terminator.method, nullptr);
  EXPECT_EQ(terminator.handler, nullptr);
  dlclose(handle);
}

// Each lookup changes one part of the served route, so the status names the part that failed:
// versions 2 and 0 lie on either side of the served 1, and the last two change the method and the
// API.
TEST_F(ModuleLoaderTest, ServesNoOtherVersionOrMethod) {
  modules.Add(std::move(module));
  EXPECT_EQ(modules.Find("QUAV.MVX.Server", 2, "get").status, webapi::RouteStatus::kNoSuchVersion);
  EXPECT_EQ(modules.Find("QUAV.MVX.Server", 0, "get").status, webapi::RouteStatus::kNoSuchVersion);
  EXPECT_EQ(modules.Find("QUAV.MVX.Server", 1, "list").status, webapi::RouteStatus::kNoSuchMethod);
  EXPECT_EQ(modules.Find("QUAV.MVX.Client", 1, "get").status, webapi::RouteStatus::kNoSuchApi);
}

TEST_F(ModuleLoaderTest, SwitchesTheSimulatedServerOnAndOff) {
  modules.Add(std::move(module));
  // Must come before the "set" call: switching on without it answers error 602, as the next test
  // shows.
  appliance.MarkRsyncDaemonAlive();

  webapi::Response before = Call("get", Json::Value(Json::objectValue));
  ASSERT_EQ(before.outcome(), webapi::Response::Outcome::kSuccess);
  EXPECT_FALSE(before.data()["enable"].asBool());
  EXPECT_TRUE(before.data()["is_multi_client"].asBool());
  // "status" is absent while the server is off and is a string once it is on, so a reader must
  // check for the member first.
  EXPECT_FALSE(before.data().isMember("status"));

  Json::Value on(Json::objectValue);
  on["enable"] = true;
  webapi::Response switched = Call("set", on);
  ASSERT_EQ(switched.outcome(), webapi::Response::Outcome::kSuccess) << switched.error_code();

  webapi::Response after = Call("get", Json::Value(Json::objectValue));
  ASSERT_EQ(after.outcome(), webapi::Response::Outcome::kSuccess);
  EXPECT_TRUE(after.data()["enable"].asBool());
  EXPECT_TRUE(after.data()["status"].isString());

  Json::Value off(Json::objectValue);
  off["enable"] = false;
  EXPECT_EQ(Call("set", off).outcome(), webapi::Response::Outcome::kSuccess);
  EXPECT_FALSE(Call("get", Json::Value(Json::objectValue)).data()["enable"].asBool());
}

// The route is found as usual, so the 602 comes from the handler's response and not from the
// lookup.
TEST_F(ModuleLoaderTest, SwitchingOnWithoutTheDaemonAnswers602) {
  modules.Add(std::move(module));
  Json::Value on(Json::objectValue);
  on["enable"] = true;
  webapi::Response response = Call("set", on);
  EXPECT_EQ(response.outcome(), webapi::Response::Outcome::kError);
  EXPECT_EQ(response.error_code(), 602);
}

// A host opens modules with RTLD_NOW: every symbol the module needs must resolve at once.
TEST(ModuleOpenTest, OpensWithEverySymbolResolvedAtOnce) {
  // Uses no fixture, so this check also runs without root. RTLD_LOCAL keeps the module's symbols
  // out of later global lookups, but dlsym still finds them through the handle.
  void* handle = dlopen(MVX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  EXPECT_NE(dlsym(handle, "GetAPITable"), nullptr);
  EXPECT_EQ(dlclose(handle), 0);
}

}  // namespace
