// The running host refuses, with 403 and its code 106, a request that names it by another name
// than its own addresses, and a call that changes state made by a page of another origin; curl as
// the README shows it, and the settings page, which is of the host's own origin, go through.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "tests/standins/host/support/host_process.h"
#include "tests/standins/host/support/http_client.h"

namespace {

// Starts a real host for the suite and sends it requests whose Host, Origin and Sec-Fetch-Site
// headers differ. SiteCases lists the requests with a placeholder for the port. The parameterised
// test fills that in, turns each row into a page fetch or a web-API call, and expects either 200
// or the complete 403 answer. The last test calls a method whose handler would crash its worker,
// to show that the refusal comes before the handler.
constexpr char kEntry[] = "/webapi/entry.cgi";
constexpr char kOwnName[] = "127.0.0.1:{port}";

struct SiteCase {
  const char* name;
  const char* method;  // GET or POST
  // A value starting with / is fetched as a page; anything else becomes the method field of a
  // Test.Host call.
  const char* target;  // the page, or the web-API method called
  std::map<std::string, std::string> headers;
  bool refused;
};

void PrintTo(const SiteCase& c, std::ostream* out) {
  *out << c.name;
}

std::string WithPort(std::string text, int port) {
  const size_t at = text.find("{port}");
  if (at != std::string::npos) text.replace(at, 6, std::to_string(port));
  return text;
}

std::vector<SiteCase> SiteCases() {
  // The web-API method decides, not the HTTP verb: a cross-site GET of get passes, while a
  // cross-site GET of echo is refused. A Host that is not the host's own is refused even for get
  // and for the page.
  return {
      {"CurlWithoutOriginOrFetchSite", "GET", "echo", {}, false},
      {"CurlPostingAForm", "POST", "echo", {}, false},
      {"ByName", "GET", "echo", {{"Host", "localhost:{port}"}}, false},
      {"ByIpv6Loopback", "GET", "echo", {{"Host", "[::1]:{port}"}}, false},
      {"PageFromItsOwnOrigin",
       "POST",
       "echo",
       {{"Origin", "http://127.0.0.1:{port}"}, {"Sec-Fetch-Site", "same-origin"}},
       false},
      {"AddressTypedByTheUser", "GET", "echo", {{"Sec-Fetch-Site", "none"}}, false},
      {"ReadFromAnotherSite", "GET", "get", {{"Sec-Fetch-Site", "cross-site"}}, false},
      {"FormPostFromAnotherSite",
       "POST",
       "echo",
       {{"Origin", "http://attacker.example"}, {"Sec-Fetch-Site", "cross-site"}},
       true},
      {"FormPostFromAnotherPort",
       "POST",
       "echo",
       {{"Origin", "http://127.0.0.1:8080"}, {"Sec-Fetch-Site", "same-site"}},
       true},
      {"FormPostFromAnOpaqueOrigin", "POST", "echo", {{"Origin", "null"}}, true},
      {"ImageFromAnotherSite", "GET", "echo", {{"Sec-Fetch-Site", "cross-site"}}, true},
      {"ReboundName", "GET", "get", {{"Host", "attacker.example:{port}"}}, true},
      {"ThePageByName", "GET", "/", {{"Host", "localhost:{port}"}}, false},
      {"ReboundNameFetchingThePage", "GET", "/", {{"Host", "attacker.example:{port}"}}, true},
      {"OwnAddressOtherPort", "GET", "get", {{"Host", "127.0.0.1:1"}}, true},
  };
}

class ForeignSiteTest : public ::testing::TestWithParam<SiteCase> {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp writes the chosen name into this array, so it must be writable and not a pointer to
    // a literal.
    char pattern[] = "/tmp/webapi-host-page-XXXXXX";
    page_ = new std::string(mkdtemp(pattern));
    std::ofstream(*page_ + "/index.html") << "<!doctype html><title>t</title>";
    host_ = new HostProcess({"--module", TEST_MODULE_PATH, "--workers", "1", "--page-dir", *page_});
  }
  static void TearDownTestSuite() {
    // The host goes before the page directory it was started with.
    delete host_;
    host_ = nullptr;
    std::filesystem::remove_all(*page_);
    delete page_;
  }
  static HostProcess* host_;
  static std::string* page_;
};

HostProcess* ForeignSiteTest::host_ = nullptr;
std::string* ForeignSiteTest::page_ = nullptr;

TEST_P(ForeignSiteTest, RefusesOnlyWhatAnotherSiteMakesTheHostDo) {
  const SiteCase& c = GetParam();
  const int port = host_->port();
  std::map<std::string, std::string> headers = {{"Host", WithPort(kOwnName, port)}};
  // A Host given by the case replaces the default set above.
  for (const auto& header : c.headers) headers[header.first] = WithPort(header.second, port);
  const std::string fields = std::string("api=Test.Host&version=1&method=") + c.target;
  const bool page = c.target[0] == '/';
  std::string target = page ? c.target : std::string(kEntry);
  std::string body;
  // The same fields travel in the query of a GET and in the form body of a POST; a page gets
  // neither.
  if (page || std::string(c.method) == "GET") {
    if (!page) target += "?" + fields;
  } else {
    headers["Content-Type"] = "application/x-www-form-urlencoded";
    body = fields;
  }
  auto answer = TestConnection(port).Send(c.method, target, headers, body);
  ASSERT_TRUE(answer);
  if (!c.refused) {
    EXPECT_EQ(answer->result_int(), 200) << answer->body();
    return;
  }
  EXPECT_EQ(answer->result_int(), 403);
  EXPECT_EQ((*answer)["Content-Type"], "application/json");
  EXPECT_EQ(answer->body(), "{\"error\":{\"code\":106},\"success\":false}");
  EXPECT_EQ((*answer)["Connection"], "close");
}

INSTANTIATE_TEST_SUITE_P(Requests, ForeignSiteTest, ::testing::ValuesIn(SiteCases()),
                         [](const ::testing::TestParamInfo<SiteCase>& case_info) {
                           // googletest accepts only letters, digits and underscores here, and
                           // each name must be unique within the suite.
                           return case_info.param.name;
                         });

TEST_F(ForeignSiteTest, ARefusedCallIsLoggedAndNeverReachesItsHandler) {
  const int port = host_->port();
  auto answer = TestConnection(port).Send("POST", kEntry,
                                          {{"Origin", "http://attacker.example"},
                                           {"Content-Type", "application/x-www-form-urlencoded"}},
                                          "api=Test.Host&version=1&method=crash");
  ASSERT_TRUE(answer) << "the worker lives: the crashing handler never ran";
  EXPECT_EQ(answer->result_int(), 403);
  // The space after 106 ends the code, so a longer number such as 1060 would not match.
  EXPECT_TRUE(
      host_->WaitForLog("access POST /webapi/entry.cgi 403 Test.Host/1/crash host-error 106 "));
}

}  // namespace
