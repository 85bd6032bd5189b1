// Token comparison, bearer extraction, token files and which addresses need no token.
#include "standins/host/http/access_token.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace webapi_host {
namespace {

// Checks the host's token functions: comparing tokens, taking one from an Authorization value,
// reading one from a file, and telling loopback addresses from others. The comparison, bearer and
// address tests work on literals. The file tests share a fixture that writes a scratch file, has
// ReadAccessToken read it, and removes it afterwards.
TEST(TokenMatchesTest, OnlyTheExactTokenMatches) {
  EXPECT_TRUE(TokenMatches("s3cret-token", "s3cret-token"));
  for (const char* wrong : {"", "s3cret-toke", "s3cret-token!", "S3cret-token", "x"}) {
    SCOPED_TRACE(wrong);
    EXPECT_FALSE(TokenMatches("s3cret-token", wrong));
  }
  EXPECT_FALSE(TokenMatches("", ""));
}

TEST(BearerTokenTest, TakesTheTokenOfTheBearerSchemeOnly) {
  EXPECT_EQ(BearerToken("Bearer abc"), "abc");
  EXPECT_EQ(BearerToken("Basic abc"), "");
  EXPECT_EQ(BearerToken(""), "");
}

TEST(IsLoopbackAddressTest, LoopbackNeedsNoToken) {
  for (const char* address : {"127.0.0.1", "127.5.0.9", "::1", "localhost"}) {
    SCOPED_TRACE(address);
    EXPECT_TRUE(IsLoopbackAddress(address));
  }
  for (const char* address : {"0.0.0.0", "192.168.1.2", "::", "128.0.0.1"}) {
    SCOPED_TRACE(address);
    EXPECT_FALSE(IsLoopbackAddress(address));
  }
}

class TokenFileTest : public ::testing::Test {
 protected:
  void Write(const std::string& content) { std::ofstream(path_, std::ios::binary) << content; }
  // The result is dropped because MissingFileIsAnError writes no file to remove.
  void TearDown() override { (void)std::remove(path_.c_str()); }
  std::string path_ = "/tmp/webapi-host-token-" + std::to_string(getpid());
};

TEST_F(TokenFileTest, OneTrailingNewlineIsNotPartOfTheToken) {
  // The carriage return and line feed go together as one newline.
  Write("abc123\r\n");
  EXPECT_EQ(ReadAccessToken(path_), "abc123");
}

TEST_F(TokenFileTest, EmptyOrControlCharactersAreRefusedWithoutShowingTheToken) {
  for (const char* content : {"", "\n", "ab\tc", "ab\ncd"}) {
    SCOPED_TRACE(testing::PrintToString(content));
    Write(content);
    try {
      ReadAccessToken(path_);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      // Two of the contents begin with ab, so a message that quoted the token would contain it.
      EXPECT_EQ(std::string(error.what()).find("ab"), std::string::npos);
    }
  }
}

TEST_F(TokenFileTest, MissingFileIsAnError) {
  EXPECT_THROW(ReadAccessToken(path_ + ".absent"), std::runtime_error);
}

}  // namespace
}  // namespace webapi_host
