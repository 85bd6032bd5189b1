// QUAV.MVX.Server over HTTP: the built module in the running host on a simulated appliance, each
// answer and log line reached by arranging the state directory.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

#include "tests/standins/host/support/host_process.h"
#include "tests/standins/host/support/http_client.h"
#include "tests/standins/host/support/reachable_build_copy.h"
#include "tests/support/child_process.h"
#include "tests/support/temporary_appliance.h"

namespace {

// Runs the built module inside a real host process, against a temporary directory tree that plays
// the appliance. A test arranges the tree through state_, starts the host, sends requests with
// Call, and then checks the JSON answer, the files the module changed and the host's log. Two
// tables cover the status answers and the module's error codes. The remaining tests look at
// switching on and off, the workers' ids, a lock held by another process, and a host without root.
constexpr char kMvxConf[] = "etc/config/mvx.conf";
constexpr char kVolumeMap[] = "etc/config/service_map/volume.map";
constexpr char kVolumeMapLock[] = "etc/config/service_map/.volume.map.lock";
// Stands for both the user and the group id in the checks of the workers' ids.
constexpr int kNobody = 65534;

Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  std::string errors;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
    // Unparsable text comes back as a string instead of an exception, so the comparison fails and
    // prints what the host sent.
    return Json::Value("unparsable: " + text);
  }
  return value;
}

// Members may be listed in any order, since objects compare by name and value.
Json::Value Object(std::initializer_list<std::pair<const char*, Json::Value>> members) {
  Json::Value object(Json::objectValue);
  for (const auto& member : members) object[member.first] = member.second;
  return object;
}

// A command run as the host's run-as account (setpriv --reuid=nobody --regid=nogroup
// --init-groups) for as long as the test holds it, e.g. flock holding a lock of the account's: it
// has started once it writes its first line to stdout, and the end of its stdin ends it.
class AccountProcess {
 public:
  explicit AccountProcess(const std::vector<std::string>& command)
      : program_(AsAccount(command), StdinOnAPipe()) {
    // Waiting for the first line means the test goes on only once the command has done its first
    // step, such as taking a lock.
    if (!program_.WaitForOutput("\n")) {
      throw std::runtime_error("the account's command did not start: " + command[0]);
    }
  }
  // The wait ends before the fixture's members are destroyed, so the command no longer uses the
  // appliance's files when they go.
  ~AccountProcess() { program_.Wait(); }
  AccountProcess(const AccountProcess&) = delete;
  AccountProcess& operator=(const AccountProcess&) = delete;

  std::string first_line() const {
    return program_.output().substr(0, program_.output().find('\n'));
  }

 private:
  static std::vector<std::string> AsAccount(const std::vector<std::string>& command) {
    // "--" ends setpriv's own options, so that options such as --exclusive reach the command.
    std::vector<std::string> words{"setpriv", "--reuid=nobody", "--regid=nogroup", "--init-groups",
                                   "--"};
    words.insert(words.end(), command.begin(), command.end());
    return words;
  }
  static SpawnedProgram::Options StdinOnAPipe() {
    SpawnedProgram::Options options;
    // An open pipe with nothing in it keeps a command that reads stdin alive until the test is
    // done with it.
    options.input = SpawnedProgram::kPipe;
    options.errors = SpawnedProgram::kInherit;
    return options;
  }

  SpawnedProgram program_;
};

class MvxHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host keeps root in reserve for the module only when started as root; without it the
    // simulated status read and switch always fail.
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
  }

  // The environment is taken once, here, so whatever a test wants to pass through it must be
  // arranged before this call.
  void StartHost(int workers = 2) {
    state_.CheckTree();
    host_ = std::make_unique<HostProcess>(
        std::vector<std::string>{"--module", MVX_MODULE_PATH, "--workers", std::to_string(workers)},
        state_.Environment());
  }

  // Sends a form-encoded POST (or a GET when post is false) with the MVX API and the given extra
  // query text; the parsed answer.
  Json::Value Call(const std::string& method, const std::string& parameters = "",
                   bool post = false) {
    // The extra text is appended as it is and so must begin with "&": "set" with "&enable=true"
    // ends in "method=set&enable=true". GET and POST carry the same fields, in the query or in the
    // body.
    std::string fields = "api=QUAV.MVX.Server&version=1&method=" + method + parameters;
    auto result = post ? HttpPost(host_->port(), "/webapi/entry.cgi", fields)
                       : HttpGet(host_->port(), "/webapi/entry.cgi?" + fields);
    if (!result) return Json::Value("no answer");
    return ParseJson(result->body());
  }

  // Tests compare the whole object, so an extra member in an error answer fails them too.
  static Json::Value Error(int code) {
    return Object({{"success", false}, {"error", Object({{"code", code}})}});
  }

  // Declared before host_ because members are destroyed in reverse order: the host goes first, and
  // its tree is not removed under it.
  TemporaryAppliance state_{TemporaryAppliance::Contents::kPreparedByScript};
  std::unique_ptr<HostProcess> host_;
};

struct StatusCase {
  const char* name;
  const char* mvx_conf;
  const char* forced_state;  // a tester's sim/sync_state; null: the rsync daemon's
  // The expected "data" member in full; it has no "status" when the server is off.
  Json::Value data;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const StatusCase& c, std::ostream* out) {
  *out << c.name;
}

class MvxGetTest : public MvxHttpTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(MvxGetTest, AnswersTheServersStatus) {
  state_.Write(kMvxConf, GetParam().mvx_conf);
  state_.MarkRsyncDaemonAlive();  // with no transfer: idle
  if (GetParam().forced_state != nullptr) state_.Write("sim/sync_state", GetParam().forced_state);
  StartHost();
  Json::Value expected = Object({{"success", true}, {"data", GetParam().data}});
  EXPECT_EQ(Call("get"), expected);
  // The same request as a POST that also asks for the status by name; neither difference may
  // change the answer.
  EXPECT_EQ(Call("get", "&additional=%5B%22status%22%5D", true), expected);
}

// Off has a forced state of 1 and still reports no status. An enabled value of 7 counts as on. A
// missing support_tag counts as multi-client while a different tag does not, and a state of 2 is
// reported as "unknown".
INSTANTIATE_TEST_SUITE_P(
    States, MvxGetTest,
    ::testing::Values(
        StatusCase{"Off", "enabled=0\nsupport_tag=MVXMULTI-SRC-SUPPORT\n", "1",
                   Object({{"enable", false}, {"is_multi_client", true}})},
        StatusCase{"Idle", "enabled=1\nsupport_tag=MVXMULTI-SRC-SUPPORT\n", nullptr,
                   Object({{"enable", true}, {"is_multi_client", true}, {"status", "idle"}})},
        StatusCase{"SyncingWithoutTag", "enabled=1\n", "1\n",
                   Object({{"enable", true}, {"is_multi_client", true}, {"status", "syncing"}})},
        StatusCase{"UnknownStateOtherTag", "enabled=7\nsupport_tag=single\n", "2\n",
                   Object({{"enable", true}, {"is_multi_client", false}, {"status", "unknown"}})}),
    [](const ::testing::TestParamInfo<StatusCase>& case_info) { return case_info.param.name; });

TEST_F(MvxHttpTest, SetSwitchesTheServerAndKeepsTheServiceMapInStep) {
  state_.MarkRsyncDaemonAlive();
  StartHost();
  // A successful set still has a "data" member, which is null.
  Json::Value success = Object({{"success", true}, {"data", Json::Value()}});

  ASSERT_EQ(Call("set", "&enable=true", true), success);
  EXPECT_EQ(state_.ValueOf(kMvxConf, "enabled"), "1");
  // The new entry takes the volume that the Ravlo entry names, which is how the module chooses
  // where the service belongs.
  EXPECT_EQ(state_.ValueOf(kVolumeMap, "mvx"), "DataVol1");
  EXPECT_EQ(Call("get")["data"]["enable"], true);

  ASSERT_EQ(Call("set", "&enable=false"), success);
  EXPECT_EQ(state_.ValueOf(kMvxConf, "enabled"), "0");
  EXPECT_EQ(state_.ValueOf(kVolumeMap, "mvx"), "<absent>");
  // Switching off must remove the module's own entry and leave the other service's in place.
  EXPECT_EQ(state_.ValueOf(kVolumeMap, "Ravlo"), "DataVol1");
}

struct ErrorCase {
  const char* name;
  // Runs on the appliance before the host starts, to bring about the one failure the case is
  // about.
  std::function<void(const TemporaryAppliance&)> arrange;
  const char* method;
  const char* parameters;
  int code;
  // The module's line for this failure; empty when it logs none of its own.
  const char* log_line;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ErrorCase& c, std::ostream* out) {
  *out << c.name;
}

class MvxErrorTest : public MvxHttpTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(MvxErrorTest, AnswersTheModulesCodeAndLogsItsLine) {
  const ErrorCase& c = GetParam();
  c.arrange(state_);
  StartHost();
  EXPECT_EQ(Call(c.method, c.parameters), Error(c.code));
  // The answer can reach the client before the log has caught up, so the access line is awaited
  // before the log is read.
  ASSERT_TRUE(host_->WaitForLog("QUAV.MVX.Server/1/" + std::string(c.method) + " error " +
                                std::to_string(c.code)));
  std::string log = host_->Log();
  if (*c.log_line != '\0') {
    // "]: " ties the text to the start of the message after the process tag, and the newline to
    // its end, so extra words on either side fail.
    EXPECT_NE(log.find(std::string("]: ") + c.log_line + "\n"), std::string::npos) << log;
  } else {
    // For a case without a line, no message in the wording of the module's failures may appear.
    EXPECT_EQ(log.find(" Fail"), std::string::npos) << log;
    EXPECT_EQ(log.find("not found"), std::string::npos) << log;
  }
}

void AliveDaemon(const TemporaryAppliance& state) {
  state.MarkRsyncDaemonAlive();
}

// "yes" is not JSON, so it arrives as a string and gets 401 like the quoted "true", while null
// counts as absent and gets 114. Enabling checks the rsync daemon before the volume, so the cases
// from 605 to 608 need it alive to get that far; disabling works without it.
INSTANTIATE_TEST_SUITE_P(
    Codes, MvxErrorTest,
    ::testing::Values(
        ErrorCase{"EnableAbsent", AliveDaemon, "set", "", 114, ""},
        ErrorCase{"EnableNull", AliveDaemon, "set", "&enable=null", 114, ""},
        ErrorCase{"EnableAsString", AliveDaemon, "set", "&enable=%22true%22", 401, ""},
        ErrorCase{"EnableAsNumber", AliveDaemon, "set", "&enable=1", 401, ""},
        ErrorCase{"EnableNotJson", AliveDaemon, "set", "&enable=yes", 401, ""},
        ErrorCase{"SwitchFails",
                  [](const TemporaryAppliance& state) { state.InjectFault("QUAVUISetMVX"); }, "set",
                  "&enable=false", 600, ""},
        ErrorCase{"StatusReadFails",
                  [](const TemporaryAppliance& state) { state.InjectFault("mvx_svr_get_status"); },
                  "get", "", 601, "get.cpp:52 Fail to get MVX status"},
        ErrorCase{"RsyncDaemonNotRunning", [](const TemporaryAppliance&) {}, "set", "&enable=true",
                  602, ""},
        ErrorCase{"RsyncDaemonGone",
                  [](const TemporaryAppliance& state) {
                    // The largest 32-bit integer is well formed but above the highest process id
                    // Linux gives out, so no process can have it.
                    state.Write("var/run/rsyncd.pid", "2147483647\n");
                  },
                  "set", "&enable=true", 602, ""},
        ErrorCase{"VolumeLookupFails",
                  [](const TemporaryAppliance& state) {
                    AliveDaemon(state);
                    // The Ravlo entry is intact; the line without "=" is what makes the lookup
                    // fail.
                    state.Write(kVolumeMap, "Ravlo=DataVol1\ngarbage\n");
                  },
                  "set", "&enable=true", 605, "set.cpp:55 Fail to get service volume settings."},
        ErrorCase{"NoVolumeFound",
                  [](const TemporaryAppliance& state) {
                    AliveDaemon(state);
                    // This map reads correctly but names a volume that is not there, which gives
                    // 606 where an unreadable map gives 605.
                    state.Write(kVolumeMap, "Ravlo=Gone\n");
                  },
                  "set", "&enable=true", 606, "set.cpp:59 Volume of ravlo not found"},
        ErrorCase{"VolumePathDoesNotParse",
                  [](const TemporaryAppliance& state) {
                    AliveDaemon(state);
                    state.InjectFault("VolumePathParseEx");
                  },
                  "set", "&enable=true", 607,
                  "set.cpp:67 Fail to parse volume path from [/share/DataVol1]"},
        ErrorCase{"RegistrationFails",
                  [](const TemporaryAppliance& state) {
                    AliveDaemon(state);
                    state.InjectFault("QUAVServiceVolumeRegister");
                  },
                  "set", "&enable=true", 608, "set.cpp:74 Fail to register service map of [mvx]"},
        ErrorCase{"RemovalFails",
                  [](const TemporaryAppliance& state) {
                    // No daemon is marked alive here, as switching off does not ask for one.
                    state.InjectFault("QUAVServiceVolumeUnregister");
                  },
                  "set", "&enable=false", 609,
                  "set.cpp:49 Fail to unregister service map of [mvx]"}),
    [](const ::testing::TestParamInfo<ErrorCase>& case_info) { return case_info.param.name; });

TEST_F(MvxHttpTest, SectionRaisesAndRestoresTheWorkersIdsForReal) {
  state_.MarkRsyncDaemonAlive();
  StartHost();
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    // Even rounds switch on and odd ones off, so round 9 ends with the server off and the call
    // after the loop is a real change again.
    bool enable = round % 2 == 0;
    ASSERT_EQ(Call("set", enable ? "&enable=true" : "&enable=false")["success"], true);
    ASSERT_EQ(Call("get")["data"]["enable"], enable);
  }
  ASSERT_EQ(Call("set", "&enable=true")["success"], true);
  EXPECT_EQ(state_.ValueOf(kMvxConf, "enabled"), "1");
  EXPECT_TRUE(host_->WaitForLog("]: set.cpp:44 WARNING: setresuid(-1, 0, -1)\n"));
  std::vector<pid_t> workers = host_->Workers();
  // Without this check an empty list would skip the loop below and pass.
  ASSERT_EQ(workers.size(), 2u);
  for (pid_t worker : workers) {
    SCOPED_TRACE(worker);
    // The order is real, effective, saved and filesystem id. Real and saved stay 0, which lets the
    // worker raise its ids for the next request; effective and filesystem must be back at the
    // account's once a request is over.
    EXPECT_EQ(ProcessIds(worker, "Uid"), (std::vector<long>{0, kNobody, 0, kNobody}));
    EXPECT_EQ(ProcessIds(worker, "Gid"), (std::vector<long>{0, kNobody, 0, kNobody}));
  }
}

TEST_F(MvxHttpTest, AMapLockTheAccountHoldsFailsSetWithinItsBoundAndTheWorkerServesOn) {
  using Clock = std::chrono::steady_clock;
  constexpr std::chrono::milliseconds kBound{500};
  // What a loaded machine may add to the bound before the answer arrives.
  constexpr std::chrono::seconds kMargin{5};
  state_.MarkRsyncDaemonAlive();
  // The host inherits the variable when it starts. It is removed right after, so that hosts
  // started by later tests in this process do not get the short wait.
  setenv("QUAV_SIM_LOCK_WAIT_MS", std::to_string(kBound.count()).c_str(), 1);
  StartHost(1);  // so that every request goes to the worker that waited
  unsetenv("QUAV_SIM_LOCK_WAIT_MS");
  // flock runs its command only once it has the lock, so "held" proves that the lock is taken. cat
  // then waits on the open stdin and keeps the lock for as long as holder lives.
  AccountProcess holder({"flock", "--exclusive", state_.root() + "/" + kVolumeMapLock, "--command",
                         "echo held && exec cat"});
  ASSERT_EQ(holder.first_line(), "held");
  struct Case {
    const char* parameters;
    int code;
  };
  // Adding and removing an entry both need the lock, and each fails with the code it gives for any
  // failed change of the map.
  for (const Case& c : {Case{"&enable=true", 608}, Case{"&enable=false", 609}}) {
    SCOPED_TRACE(c.parameters);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Call("set", c.parameters), Error(c.code));
    // Allows 5.5 seconds in all: enough for a slow machine, but a wait without end fails.
    EXPECT_LT(Clock::now() - start, kBound + kMargin);
    // With a single worker, this answer comes from the one that has just given up on the lock.
    EXPECT_EQ(Call("get")["success"], true);
  }
}

TEST_F(MvxHttpTest, WithoutRootTheHostServesAndTheRefusalsAreLogged) {
  state_.MarkRsyncDaemonAlive();
  // The host and the module run from a copy, since the build directory may be closed to the
  // unprivileged ids.
  ReachableBuildCopy build(WEBAPI_HOST_PATH, MVX_MODULE_PATH);
  // The test itself runs as root and gives it up here for the host, which therefore has no root id
  // in reserve to go back to.
  std::vector<std::string> wrapper{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  // The words of Environment are a command prefix themselves, as StartHost uses them alone, so
  // they follow setpriv's options.
  for (const std::string& word : state_.Environment()) wrapper.push_back(word);
  host_ = std::make_unique<HostProcess>(
      std::vector<std::string>{"--module", build.module(), "--workers", "1"}, wrapper,
      build.host());
  EXPECT_EQ(Call("get"), Error(601));
  ASSERT_TRUE(host_->WaitForLog("QUAV.MVX.Server/1/get error 601"));
  std::string log = host_->Log();
  // The refused change of ids is logged with the system's reason, then the failed section, then
  // the status read that failed as a result.
  EXPECT_NE(log.find("]: get.cpp:48 ERROR: setresgid(-1, 0, -1) [Operation not permitted]\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("]: get.cpp:48 ERROR: ENTERCriticalSection\n"), std::string::npos);
  EXPECT_NE(log.find("]: get.cpp:52 Fail to get MVX status\n"), std::string::npos);
  // The switch itself is what fails, so the code is 600 and the setting in the file stays as it
  // was.
  EXPECT_EQ(Call("set", "&enable=true"), Error(600));
  EXPECT_EQ(state_.ValueOf(kMvxConf, "enabled"), "0");
}

}  // namespace
