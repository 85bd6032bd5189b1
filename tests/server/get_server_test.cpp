// Method "get" against the recording fake platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/writer.h>
#include <syslog.h>

#include "server/handlers.h"
#include "tests/server/handler_test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Sets up the fake platform, calls GetServerV1 directly and checks both the response and what the
// fake recorded. The fake is global, so SetUp resets it for each test, and tests that call the
// handler in a loop reset it again and use a response of their own for each round. Two things are
// followed through the success, failure and missing-argument paths: the status record is released
// once per call, and the ids are raised only around the read.
class GetServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFakePlatform();
    gFake.statusToReport = SvrStatus{1, 0, nullptr, 0};
  }

  // The record was handed back once, and it was the record that was read.
  void ExpectReleasedOnce() {
    // The size has to be asserted before element 0 is used. A call without a request releases a
    // record that was never read, so the addresses are compared only when there was a read.
    ASSERT_EQ(gFake.releasedRecords.size(), 1u);
    if (!gFake.readRecords.empty()) {
      EXPECT_EQ(gFake.releasedRecords[0], gFake.readRecords[0]);
    }
  }

  webapi::Response response;
};

struct StatusCase {
  const char* name;
  SvrStatus status;
  const char* expectedAnswer;  // the success data as compact JSON text
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StatusCase. Failures then show the case's name instead of its raw bytes.
void PrintTo(const StatusCase& test, std::ostream* out) {
  *out << test.name;
}

class GetServerStatusTest : public GetServerTest,
                            public ::testing::WithParamInterface<StatusCase> {};

// An empty indentation puts the text on one line without blanks. JsonCpp keeps object members
// sorted by name, so the expected texts must list enable, is_multi_client and status in that
// order, whatever order the handler sets them in.
std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

TEST_P(GetServerStatusTest, AnswersWhatTheEngineReports) {
  gFake.statusToReport = GetParam().status;
  webapi::Request request;
  GetServerV1(&request, &response);
  ASSERT_EQ(response.outcome(), webapi::Response::Outcome::kSuccess);
  EXPECT_EQ(response.times_set(), 1);
  EXPECT_EQ(Compact(response.data()), GetParam().expectedAnswer);
  EXPECT_THAT(gFake.log, IsEmpty());
  ExpectReleasedOnce();
}

// Any nonzero first field means enabled, as the 7 shows. State 1 is syncing, 0 is idle, and other
// values, negative ones included, are unknown; a disabled server gets no status even in state 1. A
// null tag counts as multi-client but an empty one does not, and a tag must match exactly: lower
// case or a trailing blank makes it false.
INSTANTIATE_TEST_SUITE_P(
    Statuses, GetServerStatusTest,
    ::testing::Values(StatusCase{"SyncingWithoutTag",
                                 {1, 1, nullptr, 0},
                                 R"({"enable":true,"is_multi_client":true,"status":"syncing"})"},
                      StatusCase{"IdleMultiSource",
                                 {1, 0, "MVXMULTI-SRC-SUPPORT", 0},
                                 R"({"enable":true,"is_multi_client":true,"status":"idle"})"},
                      StatusCase{"OtherStateEmptyTag",
                                 {7, 2, "", 0},
                                 R"({"enable":true,"is_multi_client":false,"status":"unknown"})"},
                      StatusCase{"NegativeState",
                                 {7, -1, "", 0},
                                 R"({"enable":true,"is_multi_client":false,"status":"unknown"})"},
                      StatusCase{"DisabledHasNoStatus",
                                 {0, 1, nullptr, 0},
                                 R"({"enable":false,"is_multi_client":true})"},
                      StatusCase{"DisabledSingleSource",
                                 {0, 0, "SINGLE", 0},
                                 R"({"enable":false,"is_multi_client":false})"},
                      StatusCase{"TagInLowerCase",
                                 {1, 0, "mvxmulti-src-support", 0},
                                 R"({"enable":true,"is_multi_client":false,"status":"idle"})"},
                      StatusCase{"TagWithTrailingBlank",
                                 {1, 0, "MVXMULTI-SRC-SUPPORT ", 0},
                                 R"({"enable":true,"is_multi_client":false,"status":"idle"})"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// The reset leaves an all-zero record to report, so these answers describe a disabled server; only
// the outcome matters here. The 5 shows that success is any result from 0 up, not just 0 itself.
TEST_F(GetServerTest, NonNegativeReadResultsAreSuccess) {
  for (int result : {0, 5}) {
    SCOPED_TRACE(result);
    ResetFakePlatform();
    gFake.statusResult = result;
    webapi::Request request;
    webapi::Response answer;
    GetServerV1(&request, &answer);
    EXPECT_EQ(answer.outcome(), webapi::Response::Outcome::kSuccess);
  }
}

TEST_F(GetServerTest, AdditionalNeverChangesTheAnswer) {
  const Json::Value values[] = {Json::Value(), Json::Value(Json::arrayValue), Json::Value("status"),
                                Json::Value(Json::objectValue)};
  Json::Value withStatus(Json::arrayValue);
  withStatus.append("status");
  std::string expected;
  for (const Json::Value& additional : {values[0], withStatus, values[2], values[3]}) {
    SCOPED_TRACE(additional.toStyledString());
    ResetFakePlatform();
    gFake.statusToReport = SvrStatus{1, 1, nullptr, 0};
    webapi::Request request = RequestWith("additional", additional);
    webapi::Response answer;
    GetServerV1(&request, &answer);
    ASSERT_EQ(answer.outcome(), webapi::Response::Outcome::kSuccess);
    // The first round, with a null value, supplies the text the later rounds are compared with.
    // The check after the loop pins that text itself, so four equally wrong answers would not
    // pass.
    if (expected.empty()) expected = Compact(answer.data());
    EXPECT_EQ(Compact(answer.data()), expected);
  }
  EXPECT_EQ(expected, R"({"enable":true,"is_multi_client":true,"status":"syncing"})");
}

TEST_F(GetServerTest, FailedReadAnswers601AndLogsLine52) {
  // For a negative result the fake does not copy statusToReport, so the handler's record stays as
  // it was passed in. The process is root from the start in this test, which is why the failure
  // line is the only one logged.
  gFake.statusResult = -1;
  gFake.statusToReport = SvrStatus{1, 1, nullptr, 0};
  webapi::Request request;
  GetServerV1(&request, &response);
  EXPECT_EQ(response.outcome(), webapi::Response::Outcome::kError);
  EXPECT_EQ(response.error_code(), 601);
  EXPECT_TRUE(response.data().isNull());
  EXPECT_EQ(response.times_set(), 1);
  EXPECT_THAT(gFake.log, ElementsAre(LoggedLine{LOG_ERR, "get.cpp:52 Fail to get MVX status"}));
  ExpectReleasedOnce();
}

TEST_F(GetServerTest, SectionLinesComeBeforeTheFailureLine) {
  gFake.RunAs(1024, 100, true);
  gFake.statusResult = -3;
  webapi::Request request;
  GetServerV1(&request, &response);
  // Raising the ids logs two lines and leaving the section logs one, its return to user 0; the
  // changes back to 100 and 1024 add none. The failure line is the fourth, so it is written only
  // after the section has been left.
  ASSERT_EQ(gFake.log.size(), 4u);
  EXPECT_EQ(gFake.log[0].text, "get.cpp:48 WARNING: setresgid(-1, 0, -1)");
  EXPECT_EQ(gFake.log[1].text, "get.cpp:48 WARNING: setresuid(-1, 0, -1)");
  EXPECT_EQ(gFake.log[2].text, "get.cpp:50 WARNING: setresuid(-1, 0, -1)");
  EXPECT_EQ(gFake.log[3], (LoggedLine{LOG_ERR, "get.cpp:52 Fail to get MVX status"}));
  EXPECT_EQ(response.error_code(), 601);
}

TEST_F(GetServerTest, MissingRequestAnswers101WithoutReadingOrChangingIds) {
  GetServerV1(nullptr, &response);
  EXPECT_EQ(response.error_code(), 101);
  EXPECT_TRUE(response.data().isNull());
  EXPECT_EQ(response.times_set(), 1);
  EXPECT_THAT(gFake.log, IsEmpty());
  // The fake also records geteuid and getegid, so this single entry proves that the ids were not
  // even read. The release still takes place, and its record must be all zero because nothing has
  // filled it.
  EXPECT_THAT(gFake.calls, ElementsAre("mvx_svr_put_status"));
  ASSERT_EQ(gFake.releasedAllZero.size(), 1u);
  EXPECT_TRUE(gFake.releasedAllZero[0]);
}

TEST_F(GetServerTest, MissingResponseOnlyReleasesTheRecord) {
  webapi::Request request;
  GetServerV1(&request, nullptr);
  GetServerV1(nullptr, nullptr);
  // One release per call, and no read even when the request itself is valid.
  EXPECT_THAT(gFake.calls, ElementsAre("mvx_svr_put_status", "mvx_svr_put_status"));
}

TEST_F(GetServerTest, ReadsTheStatusAsRootAndRestoresTheIds) {
  gFake.RunAs(1024, 100, true);
  webapi::Request request;
  GetServerV1(&request, &response);
  // The order on the way out matters. With real and saved group 0, group 100 is no longer an id
  // the process holds, so only effective user 0 may set it; dropping to user 1024 first would get
  // the group change refused. Going in, both changes to 0 are permitted because 0 is the saved id.
  EXPECT_THAT(PlatformCalls(),
              ElementsAre("setresgid(-1, 0, -1)", "setresuid(-1, 0, -1)", "mvx_svr_get_status",
                          "setresuid(-1, 0, -1)", "setresgid(-1, 100, -1)",
                          "setresuid(-1, 1024, -1)", "mvx_svr_put_status"));
  EXPECT_THAT(gFake.effectiveUidAtPrivilegedCall, ElementsAre(0u));
  EXPECT_EQ(gFake.effectiveUid, 1024u);
  EXPECT_EQ(gFake.effectiveGid, 100u);
}

TEST_F(GetServerTest, RefusedRaiseStillReadsAndAnswers) {
  // Without a saved root the process holds only 1024 and 100, so the change to 0 is refused. The
  // handler logs that and goes on: the read runs as user 1024 and its result is still answered as
  // a success.
  gFake.RunAs(1024, 100, false);
  gFake.statusToReport = SvrStatus{1, 0, nullptr, 0};
  webapi::Request request;
  GetServerV1(&request, &response);
  EXPECT_EQ(response.outcome(), webapi::Response::Outcome::kSuccess);
  EXPECT_THAT(gFake.effectiveUidAtPrivilegedCall, ElementsAre(1024u));
  ASSERT_EQ(gFake.log.size(), 2u);
  EXPECT_EQ(gFake.log[1],
            (LoggedLine{LOG_AUTH | LOG_ERR, "get.cpp:48 ERROR: ENTERCriticalSection"}));
  ExpectReleasedOnce();
}

}  // namespace
