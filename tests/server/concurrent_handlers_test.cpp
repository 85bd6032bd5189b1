// Both handlers called from several threads at once: the privileged sections follow one another,
// each thread gets the answer to its own request, and the process ends with the ids it began with.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "server/handlers.h"
#include "tests/server/handler_test_support.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRoundsPerThread = 40;

// What a thread asks "set" for, and what it must be answered: switching on succeeds, switching off
// fails at the map (the fake refuses the removal), a text is the wrong type.
struct SetCase {
  Json::Value enable;
  int expectedError;  // 0: success
};

const SetCase kSetCases[] = {
    {Json::Value(true), 0},
    {Json::Value(false), 609},
    {Json::Value("on"), 401},
};

bool IsIdCall(const std::string& call) {
  return call == "geteuid" || call == "getegid" || call.rfind("setres", 0) == 0;
}

bool IsPrivilegedCall(const std::string& call) {
  return call == "mvx_svr_get_status" || call.rfind("QUAVUISetMVX", 0) == 0;
}

// Splits the recorded id and privileged calls into sections (the entry's reads and changes, the
// privileged call, the exit's reads and changes) and describes the first call that another thread
// made inside one; empty when every section belongs to one thread from start to end.
std::string FirstOverlap() {
  std::vector<size_t> sectionCalls;
  for (size_t i = 0; i < gFake.calls.size(); ++i) {
    if (IsIdCall(gFake.calls[i]) || IsPrivilegedCall(gFake.calls[i])) sectionCalls.push_back(i);
  }
  size_t next = 0;
  while (next < sectionCalls.size()) {
    const std::thread::id owner = gFake.callThreads[sectionCalls[next]];
    bool privilegedCallMade = false;
    int exitReads = 0;
    for (; next < sectionCalls.size(); ++next) {
      const size_t index = sectionCalls[next];
      const std::string& call = gFake.calls[index];
      // The exit has read both ids; a new read opens the next section.
      if (exitReads == 2 && call == "geteuid") break;
      if (gFake.callThreads[index] != owner) {
        return "call " + std::to_string(index) + " (" + call + ") inside another thread's section";
      }
      if (IsPrivilegedCall(call)) {
        privilegedCallMade = true;
      } else if (privilegedCallMade && (call == "geteuid" || call == "getegid")) {
        ++exitReads;
      }
    }
  }
  return std::string();
}

// The fake reports a syncing, multi-source server to every reader.
Json::Value ExpectedStatus() {
  Json::Value status(Json::objectValue);
  status["enable"] = true;
  status["is_multi_client"] = true;
  status["status"] = "syncing";
  return status;
}

struct ThreadResults {
  std::vector<std::string> failures;
  size_t privilegedCalls = 0;  // the requests that had to reach the privileged call
};

void CallBothHandlers(int thread, const std::shared_future<void>& start, ThreadResults* results) {
  const Json::Value expectedStatus = ExpectedStatus();
  start.wait();
  for (int round = 0; round < kRoundsPerThread; ++round) {
    const SetCase& setCase = kSetCases[(thread + round) % 3];
    webapi::Request setRequest = RequestWith("enable", setCase.enable);
    webapi::Response setResponse;
    SetServerV1(&setRequest, &setResponse);
    if (setCase.expectedError != 401) ++results->privilegedCalls;
    const bool setAsExpected =
        setResponse.times_set() == 1 &&
        (setCase.expectedError == 0 ? setResponse.outcome() == webapi::Response::Outcome::kSuccess
                                    : setResponse.error_code() == setCase.expectedError);
    if (!setAsExpected) {
      results->failures.push_back("set " + setCase.enable.toStyledString() + " answered " +
                                  setResponse.ToJson().toStyledString());
    }

    webapi::Request getRequest = RequestWith("additional", Json::Value(thread));
    webapi::Response getResponse;
    GetServerV1(&getRequest, &getResponse);
    ++results->privilegedCalls;
    if (getResponse.times_set() != 1 || getResponse.data() != expectedStatus) {
      results->failures.push_back("get answered " + getResponse.ToJson().toStyledString());
    }
  }
}

class ConcurrentHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFakePlatform();
    gFake.RunAs(1024, 100, true);
    gFake.statusToReport = SvrStatus{1, 1, nullptr, 0};
    gFake.unregisterResult = -1;
  }
};

TEST_F(ConcurrentHandlersTest, SectionsFollowOneAnotherAndEveryThreadGetsItsOwnAnswer) {
  std::promise<void> gate;
  const std::shared_future<void> start = gate.get_future().share();
  std::vector<ThreadResults> results(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back(CallBothHandlers, thread, start, &results[thread]);
  }
  gate.set_value();  // every thread starts calling at once
  for (std::thread& thread : threads) thread.join();

  size_t privilegedCalls = 0;
  for (int thread = 0; thread < kThreads; ++thread) {
    SCOPED_TRACE(thread);
    EXPECT_TRUE(results[thread].failures.empty()) << results[thread].failures.front();
    privilegedCalls += results[thread].privilegedCalls;
  }
  EXPECT_EQ(FirstOverlap(), "");
  EXPECT_EQ(gFake.effectiveUidAtPrivilegedCall.size(), privilegedCalls);
  for (uid_t uid : gFake.effectiveUidAtPrivilegedCall) EXPECT_EQ(uid, 0u);
  EXPECT_EQ(gFake.effectiveUid, 1024u);
  EXPECT_EQ(gFake.effectiveGid, 100u);
  EXPECT_EQ(gFake.releasedRecords.size(), static_cast<size_t>(kThreads * kRoundsPerThread));
}

}  // namespace
