// Method "set" against the recording fake platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <syslog.h>

#include <functional>

#include "server/handlers.h"
#include "tests/server/handler_test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The texts the fake records for each call. Where arguments are part of the text, a wrong argument
// fails the comparison just as a wrong order does.
const char kAlive[] = "QLIBCProcAliveByPidFile";
const char kSwitchOn[] = "QUAVUISetMVX(1, 0, 0)";
const char kSwitchOff[] = "QUAVUISetMVX(0, 0, 0)";
const char kCapability[] = "QLIBCSupportGet";
const char kUnregister[] = "QUAVServiceVolumeUnregister(0)";
const char kLookup[] = "QUAVShareServiceVolumeGetbyLink";
const char kParse[] = "VolumePathParseEx";
const char kRegister[] = "QUAVServiceVolumeRegister(0)";

// One row of the table: the request to send, how to bend the fake before the call, and the exact
// answer, calls and log lines expected. Calls and log are compared whole, so an extra entry fails
// as well as a missing one.
struct SetCase {
  const char* name;
  Json::Value enable;  // the parameter; absent when enableAbsent
  bool enableAbsent;
  std::function<void()> arrange;
  int expectedError;  // 0: success with a null value
  std::vector<std::string> expectedCalls;
  std::vector<std::string> expectedLog;  // all at LOG_ERR
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// in place of the struct's raw bytes.
void PrintTo(const SetCase& test, std::ostream* out) {
  *out << test.name;
}

class SetServerTest : public ::testing::TestWithParam<SetCase> {
 protected:
  void SetUp() override { ResetFakePlatform(); }
  // GoogleTest builds a new fixture for each test, so times_set counts the answers of one test
  // only.
  webapi::Response response;
};

TEST_P(SetServerTest, AnswersAndCallsThePlatformInOrder) {
  const SetCase& test = GetParam();
  // Runs after SetUp has reset the fake, so its changes last. Rows that need no change pass
  // nullptr, and calling an empty std::function would throw.
  if (test.arrange) test.arrange();
  // An absent parameter and a null one are different requests, the second carrying the key
  // "enable" with a null value. Both are expected to give 114.
  webapi::Request request =
      test.enableAbsent ? webapi::Request() : RequestWith("enable", test.enable);
  SetServerV1(&request, &response);

  // Exactly one answer on every path. A handler that set an error and then went on to set success
  // would count 2.
  EXPECT_EQ(response.times_set(), 1);
  EXPECT_TRUE(response.data().isNull());
  if (test.expectedError == 0) {
    EXPECT_EQ(response.outcome(), webapi::Response::Outcome::kSuccess);
  } else {
    EXPECT_EQ(response.outcome(), webapi::Response::Outcome::kError);
    EXPECT_EQ(response.error_code(), test.expectedError);
  }
  EXPECT_THAT(PlatformCalls(), ElementsAreArray(test.expectedCalls));
  std::vector<LoggedLine> expectedLog;
  // The handler's own lines carry no facility, unlike those of the privileged section, which are
  // logged under LOG_AUTH. The section logs nothing in these cases, so the rows list the handler's
  // lines only.
  for (const std::string& line : test.expectedLog) expectedLog.push_back(LoggedLine{LOG_ERR, line});
  EXPECT_THAT(gFake.log, ElementsAreArray(expectedLog));
}

// A real JSON boolean. The string "true" and the number 1 are refused with 401 before any platform
// call.
const Json::Value kOn(true);
const Json::Value kOff(false);

// The call list of a row shows how far the handler got. A missing daemon ends it after the first
// call with 602, while a failed switch does not end it: the volume map is still updated and 600 is
// answered afterwards, unless a map step fails with an error of its own.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, SetServerTest,
    ::testing::Values(
        SetCase{"OnRegistersWithTheBackupVolume",
                kOn,
                false,
                nullptr,
                0,
                {kAlive, kSwitchOn, kCapability, kLookup, kParse, kRegister},
                {}},
        SetCase{"OffUnregistersWithoutAskingTheDaemon",
                kOff,
                false,
                [] { gFake.rsyncAlive = 0; },
                0,
                {kSwitchOff, kCapability, kUnregister},
                {}},
        SetCase{"OnWithoutDaemon", kOn, false, [] { gFake.rsyncAlive = 0; }, 602, {kAlive}, {}},
        SetCase{"EnableAsString", Json::Value("true"), false, nullptr, 401, {}, {}},
        SetCase{"EnableAsNumber", Json::Value(1), false, nullptr, 401, {}, {}},
        SetCase{"EnableAbsent", Json::Value(), true, nullptr, 114, {}, {}},
        SetCase{"EnableNull", Json::Value(), false, nullptr, 114, {}, {}},
        SetCase{"NoCapabilityLeavesTheMapAlone",
                kOn,
                false,
                [] { gFake.hasUsbVolumeCapability = 0; },
                0,
                {kAlive, kSwitchOn, kCapability},
                {}},
        SetCase{"NoCapabilityFailedSwitch",
                kOff,
                false,
                [] {
                  // Without the capability the map is not touched, so no map error can replace the
                  // switch's 600.
                  gFake.hasUsbVolumeCapability = 0;
                  gFake.switchResult = -1;
                },
                600,
                {kSwitchOff, kCapability},
                {}},
        SetCase{"FlagClearRegistersNothing",
                kOn,
                false,
                [] { gFake.parsedFlags = 0x3; },
                0,
                {kAlive, kSwitchOn, kCapability, kLookup, kParse},
                {}},
        SetCase{"FailedSwitchStillRegisters",
                kOn,
                false,
                [] { gFake.switchResult = -1; },
                600,
                {kAlive, kSwitchOn, kCapability, kLookup, kParse, kRegister},
                {}},
        SetCase{"FailedOffSwitchStillUnregisters",
                kOff,
                false,
                [] { gFake.switchResult = -5; },
                600,
                {kSwitchOff, kCapability, kUnregister},
                {}},
        SetCase{"MapErrorWinsOverFailedSwitch",
                kOn,
                false,
                [] {
                  // Alone, the failed switch gives 600 and the missing volume 606. Together the
                  // answer is 606, and the log mentions only the volume.
                  gFake.switchResult = -1;
                  // A lookup result of 0 means no volume was found and gives 606; a negative one
                  // means the lookup itself failed and gives 605. The handler has to tell the two
                  // apart.
                  gFake.lookupResult = 0;
                },
                606,
                {kAlive, kSwitchOn, kCapability, kLookup},
                {"set.cpp:59 Volume of ravlo not found"}},
        SetCase{"UnregisterFails",
                kOff,
                false,
                [] { gFake.unregisterResult = -1; },
                609,
                {kSwitchOff, kCapability, kUnregister},
                {"set.cpp:49 Fail to unregister service map of [mvx]"}},
        SetCase{"LookupFails",
                kOn,
                false,
                [] { gFake.lookupResult = -2; },
                605,
                {kAlive, kSwitchOn, kCapability, kLookup},
                {"set.cpp:55 Fail to get service volume settings."}},
        SetCase{"NoVolume",
                kOn,
                false,
                [] { gFake.lookupResult = 0; },
                606,
                {kAlive, kSwitchOn, kCapability, kLookup},
                {"set.cpp:59 Volume of ravlo not found"}},
        SetCase{"PathDoesNotParse",
                kOn,
                false,
                [] {
                  // The space in the path shows that the log line quotes the whole path as looked
                  // up, between the brackets.
                  gFake.lookupPath = "/share/Broken Vol";
                  gFake.parseResult = -1;
                },
                607,
                {kAlive, kSwitchOn, kCapability, kLookup, kParse},
                {"set.cpp:67 Fail to parse volume path from [/share/Broken Vol]"}},
        SetCase{"RegisterFails",
                kOn,
                false,
                [] { gFake.registerResult = -1; },
                608,
                {kAlive, kSwitchOn, kCapability, kLookup, kParse, kRegister},
                {"set.cpp:74 Fail to register service map of [mvx]"}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

class SetServerDetailTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetFakePlatform(); }
  webapi::Response response;
};

TEST_F(SetServerDetailTest, PassesTheFixedNamesAndSizes) {
  // The trailing slash must survive: the same text is expected at the parser and as the mount
  // point of the registered record.
  gFake.lookupPath = "/share/DataVol1/";
  webapi::Request request = RequestWith("enable", true);
  SetServerV1(&request, &response);
  EXPECT_THAT(gFake.pidFilesAsked, ElementsAre("/var/run/rsyncd.pid"));
  EXPECT_THAT(gFake.capabilitiesAsked, ElementsAre("support_usb_volume"));
  // Two names in call order: the volume is looked up under the first and registered under the
  // second.
  EXPECT_THAT(gFake.servicesNamed, ElementsAre("Ravlo", "mvx"));
  // The size of the handler's path buffer as told to the lookup. The last test of this file
  // depends on it.
  EXPECT_EQ(gFake.lastLookupSize, 512);
  EXPECT_THAT(gFake.pathsParsed, ElementsAre("/share/DataVol1/"));
  EXPECT_STREQ(gFake.registeredInfo.mount_point, "/share/DataVol1/");
  // Bit 0x4 decides whether the volume is registered. The row FlagClearRegistersNothing sets 0x3,
  // binary 011, which lacks that bit, and there the handler stops after parsing.
  EXPECT_EQ(gFake.registeredInfo.flags, 0x4u);
  // The record reached the parser zeroed.
  EXPECT_THAT(gFake.calls,
              ::testing::Not(::testing::Contains("VolumePathParseEx given a dirty record")));
}

TEST_F(SetServerDetailTest, OffNamesOnlyTheSyncService) {
  webapi::Request request = RequestWith("enable", false);
  SetServerV1(&request, &response);
  // Switching off needs no lookup, so the single name comes from unregistering, and the daemon's
  // pid file is not consulted.
  EXPECT_THAT(gFake.servicesNamed, ElementsAre("mvx"));
  EXPECT_THAT(gFake.pidFilesAsked, IsEmpty());
}

TEST_F(SetServerDetailTest, OnlyTheSwitchRunsAsRoot) {
  // A caller with ids 1024 and 100 makes every raise and restore show up among the calls; a caller
  // that is already root would leave no trace of them.
  gFake.RunAs(1024, 100, true);
  webapi::Request request = RequestWith("enable", true);
  SetServerV1(&request, &response);
  EXPECT_EQ(response.outcome(), webapi::Response::Outcome::kSuccess);
  // The id changes enclose the switch alone. The daemon check comes before the raise, and all the
  // map work comes after the user is back at 1024.
  EXPECT_THAT(PlatformCalls(),
              ElementsAre(kAlive, "setresgid(-1, 0, -1)", "setresuid(-1, 0, -1)", kSwitchOn,
                          "setresuid(-1, 0, -1)", "setresgid(-1, 100, -1)",
                          "setresuid(-1, 1024, -1)", kCapability, kLookup, kParse, kRegister));
  // One entry, so one privileged call was made, and the effective user was 0 at that moment.
  EXPECT_THAT(gFake.effectiveUidAtPrivilegedCall, ElementsAre(0u));
  EXPECT_THAT(
      gFake.log,
      ElementsAre(LoggedLine{LOG_AUTH | LOG_INFO, "set.cpp:44 WARNING: setresgid(-1, 0, -1)"},
                  LoggedLine{LOG_AUTH | LOG_INFO, "set.cpp:44 WARNING: setresuid(-1, 0, -1)"},
                  LoggedLine{LOG_AUTH | LOG_INFO, "set.cpp:46 WARNING: setresuid(-1, 0, -1)"}));
}

TEST_F(SetServerDetailTest, RefusedRaiseStillSwitchesAndAnswers) {
  gFake.RunAs(1024, 100, false);
  webapi::Request request = RequestWith("enable", false);
  SetServerV1(&request, &response);
  EXPECT_EQ(response.outcome(), webapi::Response::Outcome::kSuccess);
  // The section does not stop the wrapped call when the raise is refused, so the switch runs with
  // the caller's own user id. The fake's switch still reports success, hence the success answer.
  EXPECT_THAT(gFake.effectiveUidAtPrivilegedCall, ElementsAre(1024u));
  // Checked with ASSERT because the lines below index the log. Two lines in all also means that
  // leaving logged nothing, as there was nothing to undo.
  ASSERT_EQ(gFake.log.size(), 2u);
  EXPECT_EQ(gFake.log[0].text, "set.cpp:44 ERROR: setresgid(-1, 0, -1) [Operation not permitted]");
  EXPECT_EQ(gFake.log[1].text, "set.cpp:44 ERROR: ENTERCriticalSection");
}

TEST_F(SetServerDetailTest, MissingRequestOrResponse) {
  // A valid request, so that in the second call below the null response is the only thing wrong.
  webapi::Request request = RequestWith("enable", true);
  SetServerV1(nullptr, &response);
  EXPECT_EQ(response.error_code(), 101);
  EXPECT_EQ(response.times_set(), 1);
  // With no response there is nowhere to put an answer, so what counts is that the handler returns
  // quietly. The empty call list and log below cover all three calls.
  SetServerV1(&request, nullptr);
  SetServerV1(nullptr, nullptr);
  EXPECT_THAT(gFake.calls, IsEmpty());
  EXPECT_THAT(gFake.log, IsEmpty());
}

TEST_F(SetServerDetailTest, UnterminatedVolumePathIsNeverReadPastItsBuffer) {
  // Longer than the 512-byte buffer, so the path cannot fit together with its terminator.
  gFake.lookupPath = std::string(600, 'v');
  gFake.parseResult = -1;
  webapi::Request request = RequestWith("enable", true);
  SetServerV1(&request, &response);
  EXPECT_EQ(response.error_code(), 607);
  ASSERT_EQ(gFake.pathsParsed.size(), 1u);
  // 512 bytes less one for the terminator: the parser must be given a string cut to 511
  // characters, not one that runs on into the memory behind the buffer.
  EXPECT_EQ(gFake.pathsParsed[0].size(), 511u);
}

}  // namespace
