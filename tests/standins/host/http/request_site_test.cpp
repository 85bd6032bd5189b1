// Which names a request may give the host, and which requests a page of another origin made.
#include "standins/host/http/request_site.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace webapi {
namespace {

// Tests the rules that decide whether a request names this host and whether a page of another
// origin made it. One table gives IsOwnAuthority a Host value together with the addresses and port
// the host is reached at; another builds a POST with or without Origin and Sec-Fetch-Site for
// FromAnotherOrigin. Two short tests cover a request without Host and the web-API methods that
// count as changing state. The OwnAddresses constants are shared by these tests.
struct AuthorityCase {
  const char* name;
  OwnAddresses own;
  const char* authority;
  bool own_authority;
};

void PrintTo(const AuthorityCase& c, std::ostream* out) {
  *out << c.name;
}

class OwnAuthorityTest : public ::testing::TestWithParam<AuthorityCase> {};

TEST_P(OwnAuthorityTest, NamesTheHostOnlyByItsOwnAddressesAndPort) {
  const AuthorityCase& c = GetParam();
  EXPECT_EQ(IsOwnAuthority(c.authority, c.own), c.own_authority) << c.authority;
}

// The members are the address listened on, the address the connection came in at, and the port.
// The first two differ only when the host listens on every address, as in kEveryAddress.
constexpr OwnAddresses kLoopback{"127.0.0.1", "127.0.0.1", 5000};
constexpr OwnAddresses kSecondLoopback{"127.0.0.2", "127.0.0.2", 5000};
constexpr OwnAddresses kIpv6Loopback{"::1", "::1", 5000};
// Every address, with a token: reached at the machine's own address, on the default port.
constexpr OwnAddresses kEveryAddress{"::", "::ffff:192.0.2.7", 80};

INSTANTIATE_TEST_SUITE_P(
    Cases, OwnAuthorityTest,
    ::testing::Values(
        AuthorityCase{"Numeric", kLoopback, "127.0.0.1:5000", true},
        AuthorityCase{"Localhost", kLoopback, "localhost:5000", true},
        AuthorityCase{"LocalhostInCapitals", kLoopback, "LocalHost:5000", true},
        AuthorityCase{"Ipv6Loopback", kLoopback, "[::1]:5000", true},
        AuthorityCase{"Ipv6LoopbackInFull", kLoopback, "[0:0:0:0:0:0:0:1]:5000", true},
        AuthorityCase{"LeadingZeroInThePort", kLoopback, "127.0.0.1:05000", true},
        AuthorityCase{"ListenAddress", kSecondLoopback, "127.0.0.2:5000", true},
        AuthorityCase{"LoopbackBesideTheListenAddress", kSecondLoopback, "127.0.0.1:5000", true},
        AuthorityCase{"ListenAddressIpv6", kIpv6Loopback, "[::1]:5000", true},
        AuthorityCase{"ConnectionAddressOfAMappedClient", kEveryAddress, "192.0.2.7:80", true},
        AuthorityCase{"DefaultPortLeftOut", kEveryAddress, "192.0.2.7", true},
        AuthorityCase{"PortLeftOut", kLoopback, "127.0.0.1", false},
        AuthorityCase{"OtherPort", kLoopback, "127.0.0.1:5001", false},
        AuthorityCase{"EmptyPort", kLoopback, "127.0.0.1:", false},
        AuthorityCase{"SignedPort", kLoopback, "127.0.0.1:+5000", false},
        AuthorityCase{"TwoPorts", kLoopback, "127.0.0.1:5000:5000", false},
        AuthorityCase{"ReboundName", kLoopback, "attacker.example:5000", false},
        AuthorityCase{"NameEndingInLocalhost", kLoopback, "evil.localhost:5000", false},
        AuthorityCase{"LocalhostWithADot", kLoopback, "localhost.:5000", false},
        AuthorityCase{"OtherLoopbackAddress", kLoopback, "127.0.0.2:5000", false},
        AuthorityCase{"DecimalAddress", kLoopback, "2130706433:5000", false},
        AuthorityCase{"UnspecifiedAddress", kLoopback, "0.0.0.0:5000", false},
        AuthorityCase{"WildcardListenAddress", kEveryAddress, "[::]:80", false},
        AuthorityCase{"Ipv4InBrackets", kLoopback, "[127.0.0.1]:5000", false},
        AuthorityCase{"Ipv6WithoutBrackets", kLoopback, "::1:5000", false},
        AuthorityCase{"UnclosedBracket", kLoopback, "[::1:5000", false},
        AuthorityCase{"Empty", kLoopback, "", false},
        AuthorityCase{"PortAlone", kLoopback, ":5000", false}),
    [](const ::testing::TestParamInfo<AuthorityCase>& case_info) { return case_info.param.name; });

struct OriginCase {
  const char* name;
  // nullopt means that the request lacks the field altogether; the same holds for fetch_site.
  std::optional<std::string> origin;
  std::optional<std::string> fetch_site;
  bool from_another_origin;
};

void PrintTo(const OriginCase& c, std::ostream* out) {
  *out << c.name;
}

class OtherOriginTest : public ::testing::TestWithParam<OriginCase> {};

TEST_P(OtherOriginTest, GoesByWhatTheBrowserSaysOfTheRequest) {
  const OriginCase& c = GetParam();
  // Beast writes the version as a number, 11 for HTTP/1.1 and 10 for HTTP/1.0.
  HttpRequest head(boost::beast::http::verb::post, "/webapi/entry.cgi", 11);
  head.set(boost::beast::http::field::host, "127.0.0.1:5000");
  if (c.origin) head.set(boost::beast::http::field::origin, *c.origin);
  if (c.fetch_site) head.set("Sec-Fetch-Site", *c.fetch_site);
  EXPECT_EQ(FromAnotherOrigin(head, kLoopback), c.from_another_origin);
}

// One bad sign is enough: OwnOriginYetCrossSite has the right Origin and still counts as foreign.
// With neither field present, as with curl, the request passes. Origin must match in scheme,
// address and port and carry nothing more, so even a closing slash fails. For Sec-Fetch-Site only
// same-origin and none pass, and an unknown value counts as foreign.
INSTANTIATE_TEST_SUITE_P(
    Cases, OtherOriginTest,
    ::testing::Values(OriginCase{"NeitherField", std::nullopt, std::nullopt, false},
                      OriginCase{"OwnOrigin", "http://127.0.0.1:5000", std::nullopt, false},
                      OriginCase{"OwnOriginByName", "http://localhost:5000", "same-origin", false},
                      OriginCase{"OwnOriginIpv6", "http://[::1]:5000", std::nullopt, false},
                      OriginCase{"TypedByTheUser", std::nullopt, "none", false},
                      OriginCase{"SameOrigin", std::nullopt, "same-origin", false},
                      OriginCase{"OtherPort", "http://127.0.0.1:8080", std::nullopt, true},
                      OriginCase{"OtherSite", "http://attacker.example", std::nullopt, true},
                      OriginCase{"OtherScheme", "https://127.0.0.1:5000", std::nullopt, true},
                      OriginCase{"OriginWithAPath", "http://127.0.0.1:5000/", std::nullopt, true},
                      OriginCase{"OpaqueOrigin", "null", std::nullopt, true},
                      OriginCase{"EmptyOrigin", "", std::nullopt, true},
                      OriginCase{"CrossSite", std::nullopt, "cross-site", true},
                      OriginCase{"SameSiteOtherOrigin", std::nullopt, "same-site", true},
                      OriginCase{"UnknownFetchSite", std::nullopt, "elsewhere", true},
                      OriginCase{"OwnOriginYetCrossSite", "http://127.0.0.1:5000", "cross-site",
                                 true}),
    [](const ::testing::TestParamInfo<OriginCase>& case_info) { return case_info.param.name; });

TEST(NamesOwnHostTest, OnlyAnHttp10RequestMayLeaveTheHostOut) {
  // A missing Host is accepted here because HTTP/1.0 does not require the field, whereas HTTP/1.1
  // does.
  HttpRequest old_client(boost::beast::http::verb::get, "/", 10);
  EXPECT_TRUE(NamesOwnHost(old_client, kLoopback));
  HttpRequest browser(boost::beast::http::verb::get, "/", 11);
  EXPECT_FALSE(NamesOwnHost(browser, kLoopback));
  browser.set(boost::beast::http::field::host, "localhost:5000");
  EXPECT_TRUE(NamesOwnHost(browser, kLoopback));
}

TEST(ChangesStateTest, EveryMethodButGet) {
  EXPECT_FALSE(ChangesState("get"));
  // The comparison is exact, so Get is not get. An unfamiliar name, or one that sounds like a
  // read, such as list, counts as changing state and so falls under the stricter rule.
  for (const char* method : {"set", "Get", "list", ""}) {
    SCOPED_TRACE(method);
    EXPECT_TRUE(ChangesState(method));
  }
}

}  // namespace
}  // namespace webapi
