// Token comparison, bearer extraction, token files and which addresses need no token.
#include "standins/host/access/access_token.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

namespace webapi {
namespace {

// Covers the access token from both ends: judging what a request presents, and loading the
// configured token from a file. Files are read in two ways: without an account only the content
// matters, while with one the file's owner, mode and kind decide as well. Loading either returns
// the token or throws a runtime_error, whose text must not give the token away.
TEST(TokenMatchesTest, OnlyTheExactTokenMatches) {
  EXPECT_TRUE(TokenMatches("s3cret-token", "s3cret-token"));
  for (const char* wrong : {"", "s3cret-toke", "s3cret-token!", "S3cret-token", "x"}) {
    SCOPED_TRACE(wrong);
    EXPECT_FALSE(TokenMatches("s3cret-token", wrong));
  }
  // Equal but empty tokens must not match: BearerToken returns "" for a request without a bearer
  // token, which an empty configured token would otherwise let in.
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
  void TearDown() override { (void)std::remove(path_.c_str()); }
  // The process id keeps test programs that run at the same time from sharing one file.
  std::string path_ = "/tmp/webapi-host-token-" + std::to_string(getpid());
};

TEST_F(TokenFileTest, OneTrailingNewlineIsNotPartOfTheToken) {
  // The carriage return belongs to the line ending and goes with the newline.
  Write("abc123\r\n");
  EXPECT_EQ(ReadAccessToken(path_, std::nullopt), "abc123");
}

TEST_F(TokenFileTest, EmptyOrControlCharactersAreRefusedWithoutShowingTheToken) {
  // "\n" is empty once its newline is removed. In "ab\ncd" the newline is not at the end, so it
  // stays and counts as a control character.
  for (const char* content : {"", "\n", "ab\tc", "ab\ncd"}) {
    SCOPED_TRACE(testing::PrintToString(content));
    Write(content);
    try {
      ReadAccessToken(path_, std::nullopt);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      // Both contents with visible characters begin with "ab", so finding it would mean that the
      // message quotes the token.
      EXPECT_EQ(std::string(error.what()).find("ab"), std::string::npos);
    }
  }
}

TEST_F(TokenFileTest, MissingFileIsAnError) {
  EXPECT_THROW(ReadAccessToken(path_ + ".absent", std::nullopt), std::runtime_error);
}

// A token file for a host started as root, made in a fresh directory of root's.
struct TokenFileCase {
  std::string name;
  // Makes the file at path; the directory holds nothing else.
  std::function<void(const std::string& path)> make;
  // Whether the read must return the token; otherwise it must throw.
  bool accepted;
};

void PrintTo(const TokenFileCase& c, std::ostream* out) {
  *out << c.name;
}

// A file holding "secret-token", with this mode and owner.
std::function<void(const std::string&)> TokenWith(mode_t mode, uid_t owner = 0, gid_t group = 0) {
  // Captures by value, because the returned function is stored in a case and runs long after this
  // call's parameters are gone.
  return [=](const std::string& path) {
    std::ofstream(path) << "secret-token\n";
    ASSERT_EQ(chown(path.c_str(), owner, group), 0);
    // Set explicitly, as the mode of a newly created file depends on the umask.
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  };
}

// Both ids must be those that LookUpAccount("nobody") finds; otherwise the rows about the account
// would test a stranger's file.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

class TokenFileForTheAccountTest : public ::testing::TestWithParam<TokenFileCase> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file its owner";
    char pattern[] = "/tmp/webapi-host-token-dir-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // directory_ is still empty when SetUp skipped or mkdtemp failed, and then there is nothing to
    // remove.
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
  }
  std::string directory_;
};

// The read itself runs as root and is only told the account, so the kernel denies it nothing: a
// refusal has to come from looking at the file's owner, mode and kind.
TEST_P(TokenFileForTheAccountTest, NeitherReadableNorChosenByTheAccount) {
  const std::string path = directory_ + "/token";
  GetParam().make(path);
  const RunAsAccount account = LookUpAccount("nobody");
  if (GetParam().accepted) {
    EXPECT_EQ(ReadAccessToken(path, account), "secret-token");
    return;
  }
  try {
    ReadAccessToken(path, account);
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& error) {
    // The message must name the file, so that an operator can find it, but not its content.
    EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    EXPECT_EQ(std::string(error.what()).find("secret-token"), std::string::npos);
  }
}

// TokenWith defaults to root as owner and group. Mode 0640 therefore passes with group 0 and fails
// with the account's group 65534. A file of the account's own fails even with mode 0000, since an
// owner can change the mode back.
INSTANTIATE_TEST_SUITE_P(
    Files, TokenFileForTheAccountTest,
    ::testing::Values(
        TokenFileCase{"RootsMode0600", TokenWith(0600), true},
        TokenFileCase{"RootsMode0400", TokenWith(0400), true},
        TokenFileCase{"GroupReadableByAGroupNotTheAccounts", TokenWith(0640), true},
        TokenFileCase{"OwnedByTheAccount", TokenWith(0600, kNobody, kNogroup), false},
        TokenFileCase{"OwnedByTheAccountWithoutItsBits", TokenWith(0000, kNobody, 0), false},
        TokenFileCase{"ReadableByTheAccountsGroup", TokenWith(0640, 0, kNogroup), false},
        TokenFileCase{"WritableByTheAccountsGroup", TokenWith(0620, 0, kNogroup), false},
        TokenFileCase{"ReadableByAll", TokenWith(0644), false},
        TokenFileCase{"WritableByAll", TokenWith(0602), false},
        TokenFileCase{"ASymbolicLinkToARootFile",
                      [](const std::string& path) {
                        // The target would pass on its own, so the refusal must be due to the
                        // link.
                        TokenWith(0600)(path + ".real");
                        ASSERT_EQ(symlink((path + ".real").c_str(), path.c_str()), 0);
                      },
                      false},
        TokenFileCase{"AHardLinkOfARootFile",
                      [](const std::string& path) {
                        // Both names share one inode with root's ownership and mode 0600; only its
                        // link count of 2 gives the second name away.
                        TokenWith(0600)(path + ".other");
                        ASSERT_EQ(link((path + ".other").c_str(), path.c_str()), 0);
                      },
                      false},
        TokenFileCase{"AFifo",
                      [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
                      false},
        TokenFileCase{"Missing", [](const std::string&) {}, false}),
    [](const ::testing::TestParamInfo<TokenFileCase>& case_info) { return case_info.param.name; });

}  // namespace
}  // namespace webapi
