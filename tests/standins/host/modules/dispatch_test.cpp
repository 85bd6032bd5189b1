// Routing, decoded parameters and the answers of misbehaving handlers, through a test module.
#include "standins/host/modules/dispatch.h"

#include <gtest/gtest.h>

#include "standins/host/modules/host_error_codes.h"
#include "standins/host/modules/parameter_decoding.h"

namespace webapi {
namespace {

// Calls go straight to Dispatch, without HTTP, against the module at TEST_MODULE_PATH, and the
// tests compare the JSON answer and the outcome text returned with it. Call first turns each
// parameter's raw text into JSON, so a test writes values as a client would. The loaded module set
// is shared by the tests of a suite through a static pointer. A table of failing calls covers the
// host's own error codes, and a last test keeps those codes apart from the modules' codes.
class DispatchTest : public ::testing::Test {
 protected:
  // DispatchHostErrorTest inherits this, so the module is loaded once for each of the two suites
  // and released after each.
  static void SetUpTestSuite() {
    modules_ = new ModuleSet();
    modules_->Load(TEST_MODULE_PATH);
  }
  static void TearDownTestSuite() { delete modules_; }

  // A call whose parameters are decoded as the host decodes what a client sends.
  static CallResult Call(const std::string& api, const std::string& version,
                         const std::string& method, const std::vector<RawParameter>& raw = {}) {
    CallRequest call{api, version, method};
    for (const RawParameter& parameter : raw) {
      // A name given twice keeps its last value.
      call.parameters[parameter.first] = DecodeParameterValue(parameter.second);
    }
    return Dispatch(*modules_, call);
  }

  static ModuleSet* modules_;
};

ModuleSet* DispatchTest::modules_ = nullptr;

TEST_F(DispatchTest, HandlerGetsTheDecodedParameter) {
  // The client's text is a JSON list, so the handler must receive an array and not the string of
  // its characters.
  CallResult result = Call("Test.Host", "1", "echo", {{"value", "[\"status\"]"}});
  EXPECT_EQ(result.answer["success"], true);
  ASSERT_TRUE(result.answer["data"]["value"].isArray());
  EXPECT_EQ(result.answer["data"]["value"][0], "status");
  EXPECT_EQ(result.outcome, "success");
}

TEST_F(DispatchTest, InvalidJsonArrivesAsAString) {
  CallResult result = Call("Test.Host", "1", "echo", {{"value", "tru"}});
  EXPECT_EQ(result.answer["data"]["value"], "tru");
}

// The version is text, so that a case can hold one that is no number.
struct HostErrorCase {
  const char* name;
  const char* api;
  const char* version;
  const char* method;
  int code;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const HostErrorCase& c, std::ostream* out) {
  *out << c.name;
}

class DispatchHostErrorTest : public DispatchTest,
                              public ::testing::WithParamInterface<HostErrorCase> {};

TEST_P(DispatchHostErrorTest, AnswersTheHostsOwnCode) {
  const HostErrorCase& c = GetParam();
  CallResult result = Call(c.api, c.version, c.method);
  EXPECT_EQ(result.answer["success"], false);
  EXPECT_EQ(result.answer["error"]["code"], c.code);
  // The outcome carries the same code as the answer, so the two cannot drift apart unnoticed.
  EXPECT_EQ(result.outcome, "host-error " + std::to_string(c.code));
}

// The routing cases each change one part of the valid call Test.Host, 1, echo. "1.0" must be
// refused whole, not read as 1 up to the dot, and 99999999999 does not fit a 32-bit integer. The
// last three do reach a handler, which gives no answer, gives two, or throws; all end in
// kHandlerFailed.
INSTANTIATE_TEST_SUITE_P(
    Cases, DispatchHostErrorTest,
    ::testing::Values(
        HostErrorCase{"NoSuchApi", "Test.Other", "1", "echo", kNoSuchApi},
        HostErrorCase{"NoSuchVersion", "Test.Host", "2", "echo", kNoSuchVersion},
        HostErrorCase{"NoSuchMethod", "Test.Host", "1", "nothing", kNoSuchMethod},
        HostErrorCase{"MissingApi", "", "1", "echo", kBadRoutingParameter},
        HostErrorCase{"MissingVersion", "Test.Host", "", "echo", kBadRoutingParameter},
        HostErrorCase{"MissingMethod", "Test.Host", "1", "", kBadRoutingParameter},
        HostErrorCase{"VersionNotANumber", "Test.Host", "1.0", "echo", kBadRoutingParameter},
        HostErrorCase{"VersionTooLarge", "Test.Host", "99999999999", "echo", kBadRoutingParameter},
        HostErrorCase{"HandlerSetsNothing", "Test.Host", "1", "silent", kHandlerFailed},
        HostErrorCase{"HandlerSetsTwice", "Test.Host", "1", "twice", kHandlerFailed},
        HostErrorCase{"HandlerThrows", "Test.Host", "1", "throws", kHandlerFailed}),
    [](const ::testing::TestParamInfo<HostErrorCase>& case_info) { return case_info.param.name; });

// A client tells failures apart by number, so a shared code would make a refusal by the host look
// like an answer from a module. A new code on either side belongs in these lists.
TEST(HostErrorCodesTest, DifferFromEveryModuleCode) {
  for (int host_code : {kHandlerFailed, kNoSuchApi, kNoSuchMethod, kNoSuchVersion, kAccessDenied,
                        kForeignSite, kBadRoutingParameter}) {
    SCOPED_TRACE(host_code);
    for (int module_code : {101, 114, 401, 600, 601, 602, 603, 604, 605, 606, 607, 608, 609}) {
      EXPECT_NE(host_code, module_code);
    }
  }
}

}  // namespace
}  // namespace webapi
