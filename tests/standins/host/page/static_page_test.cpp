// The static page holds only plain files of the allowed names, read when it is loaded.
#include "standins/host/page/static_page.h"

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

// Fills a temporary directory with files, loads it through StaticPage::Load and checks what Find
// returns for request paths. The fixture creates a fresh directory for each test and removes it
// with its contents afterwards, so every test starts without files. Entries are put in place
// before the load, because a loaded page keeps what it read then. The last two tests expect
// std::runtime_error for a missing directory and for one the given account could write to.
class StaticPageTest : public ::testing::Test {
 protected:
  StaticPageTest() {
    char pattern[] = "/tmp/webapi-page-test-XXXXXX";
    directory_ = mkdtemp(pattern);
  }
  ~StaticPageTest() override {
    // The error_code overload reports failure without throwing, so the destructor cannot end the
    // run with an exception.
    std::error_code error;
    std::filesystem::remove_all(directory_, error);
    EXPECT_FALSE(error) << error.message();
  }

  void Write(const std::string& name, const std::string& content) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file, so a following Load sees all the content. An existing file is replaced.
    std::ofstream(directory_ + "/" + name) << content;
  }

  std::string directory_;
};

TEST_F(StaticPageTest, ServesAllowedFilesByPathWithTheirTypes) {
  Write("index.html", "<p>hi</p>");
  Write("page.css", "p{}");
  Write("page.js", "1;");
  Write("icon.svg", "<svg/>");
  StaticPage page = StaticPage::Load(directory_);
  struct Case {
    const char* path;
    const char* type;
    const char* content;
  };
  for (const Case& c : {Case{"/", "text/html; charset=utf-8", "<p>hi</p>"},
                        Case{"/index.html", "text/html; charset=utf-8", "<p>hi</p>"},
                        Case{"/page.css", "text/css; charset=utf-8", "p{}"},
                        Case{"/page.js", "text/javascript; charset=utf-8", "1;"},
                        Case{"/icon.svg", "image/svg+xml", "<svg/>"}}) {
    SCOPED_TRACE(c.path);
    const StaticFile* file = page.Find(c.path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->content_type, c.type);
    EXPECT_EQ(file->content, c.content);
  }
}

TEST_F(StaticPageTest, EachFileCarriesTheEntityTagOfWhatWasLoaded) {
  Write("index.html", "<p>hi</p>");
  Write("page.css", "p{}");
  StaticPage page = StaticPage::Load(directory_);
  ASSERT_NE(page.Find("/"), nullptr);
  ASSERT_NE(page.Find("/page.css"), nullptr);
  EXPECT_EQ(page.Find("/")->entity_tag, StrongEntityTag("<p>hi</p>"));
  EXPECT_EQ(page.Find("/page.css")->entity_tag, StrongEntityTag("p{}"));
  Write("page.css", "p{color:red}");
  EXPECT_EQ(page.Find("/page.css")->entity_tag, StrongEntityTag("p{}"))
      << "a change on disk reaches only a page loaded after it";
  EXPECT_EQ(StaticPage::Load(directory_).Find("/page.css")->entity_tag,
            StrongEntityTag("p{color:red}"));
}

TEST_F(StaticPageTest, SkipsLinksOtherNamesAndDirectories) {
  Write("secret.txt", "no");
  Write("target.html", "linked");
  Write(".hidden.js", "no");
  Write("a b.js", "no");
  ASSERT_EQ(symlink((directory_ + "/target.html").c_str(), (directory_ + "/link.html").c_str()), 0);
  ASSERT_EQ(mkdir((directory_ + "/sub.css").c_str(), 0755), 0);
  StaticPage page = StaticPage::Load(directory_);
  // "/" finds nothing here because no index.html was written, and "target.html" is a loaded file's
  // name without its leading slash.
  for (const char* path : {"/secret.txt", "/link.html", "/.hidden.js", "/a b.js", "/sub.css",
                           "/../target.html", "/", "target.html", ""}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(page.Find(path), nullptr);
  }
  // The link's target is itself served, so /link.html is absent for being a link and not for what
  // it points to.
  EXPECT_NE(page.Find("/target.html"), nullptr);
}

TEST_F(StaticPageTest, AnUnreadableDirectoryIsAnErrorNamingIt) {
  try {
    StaticPage::Load(directory_ + "/absent");
    FAIL() << "loaded a missing directory";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(directory_ + "/absent"), std::string::npos);
  }
}

TEST_F(StaticPageTest, ADirectoryTheAccountCouldWriteIsRefused) {
  Write("index.html", "<p>hi</p>");
  RunAsAccount account{"someone", 4242, 4242};
  ASSERT_EQ(chmod(directory_.c_str(), 0755), 0);
  EXPECT_NO_THROW(StaticPage::Load(directory_, account));
  // 0757 adds the write bit for others, which is what reaches uid 4242, as it does not own the
  // directory.
  ASSERT_EQ(chmod(directory_.c_str(), 0757), 0);
  EXPECT_THROW(StaticPage::Load(directory_, account), std::runtime_error);
  ASSERT_EQ(chmod(directory_.c_str(), 0755), 0);
  // mkdtemp gave the directory to the effective uid, so under 0755 the account can now write as
  // its owner.
  account.uid = geteuid();
  EXPECT_THROW(StaticPage::Load(directory_, account), std::runtime_error);
}

}  // namespace
}  // namespace webapi
