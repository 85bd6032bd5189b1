// The operator's notice is read whole as plain text, within its bound, and only from a file that
// the run-as account could not have chosen.
#include "standins/host/page/page_notice.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "standins/host/page/entity_tag.h"

namespace webapi {
namespace {

class PageNoticeTest : public ::testing::Test {
 protected:
  PageNoticeTest() {
    char pattern[] = "/tmp/webapi-notice-test-XXXXXX";
    directory_ = mkdtemp(pattern);
    path_ = directory_ + "/notice";
  }
  ~PageNoticeTest() override {
    std::error_code error;
    std::filesystem::remove_all(directory_, error);
    EXPECT_FALSE(error) << error.message();
  }

  void Write(const std::string& content) { std::ofstream(path_) << content; }

  // The error's text when reading the notice for account fails; empty when it is read.
  std::string RefusalFor(const std::optional<RunAsAccount>& account) {
    try {
      ReadPageNotice(path_, account);
      return std::string();
    } catch (const std::runtime_error& error) {
      return error.what();
    }
  }

  std::string directory_;
  std::string path_;
};

TEST_F(PageNoticeTest, IsReadAsPlainTextWithItsTag) {
  const std::string text = "Fingerprint: SHA256:abc\n  rsync <b>not markup</b>\n";
  Write(text);
  StaticFile notice = ReadPageNotice(path_, std::nullopt);
  EXPECT_EQ(notice.content, text);
  EXPECT_EQ(notice.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(notice.entity_tag, StrongEntityTag(text));
}

TEST_F(PageNoticeTest, HoldsAtMostItsBound) {
  Write(std::string(kPageNoticeMaxBytes, 'a'));
  EXPECT_EQ(RefusalFor(std::nullopt), "");
  Write(std::string(kPageNoticeMaxBytes + 1, 'a'));
  EXPECT_EQ(RefusalFor(std::nullopt), "the page notice " + path_ + " holds more than 16384 bytes");
}

TEST_F(PageNoticeTest, AFileTheAccountCouldHaveChosenIsRefused) {
  Write("hello\n");
  RunAsAccount account{"someone", 4242, 4242};
  ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
  EXPECT_EQ(RefusalFor(account), "");
  ASSERT_EQ(chmod(path_.c_str(), 0646), 0);
  EXPECT_NE(RefusalFor(account).find("unsafe page notice: someone may write " + path_),
            std::string::npos);
  ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
  RunAsAccount owner = account;
  owner.uid = geteuid();
  EXPECT_NE(RefusalFor(owner).find("owns " + path_), std::string::npos);
  const std::string second_name = directory_ + "/second";
  ASSERT_EQ(link(path_.c_str(), second_name.c_str()), 0);
  EXPECT_NE(RefusalFor(account).find("has 2 names"), std::string::npos);
  ASSERT_EQ(unlink(path_.c_str()), 0);
  ASSERT_EQ(symlink(second_name.c_str(), path_.c_str()), 0);
  EXPECT_NE(RefusalFor(account).find("is a symbolic link"), std::string::npos);
}

}  // namespace
}  // namespace webapi
