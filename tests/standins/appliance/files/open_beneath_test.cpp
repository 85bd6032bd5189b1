// Opening below a directory without following links: what each path opens or why it fails, with
// links, files and FIFOs planted on the way and at the end, both where the kernel resolves the path
// (openat2) and where it has no openat2 and the walk of one directory at a time does.
#include "standins/appliance/files/open_beneath.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/standins/appliance/files/kernel_without_openat2.h"
#include "tests/support/temporary_appliance.h"

namespace {

namespace fs = std::filesystem;

struct OpenCase {
  const char* name;
  const char* path;
  int flags;
  const char* outcome;  // as Outcome() describes it
};

// What an open gave: the kind of file opened, or the error's name.
std::string Outcome(int directory, int descriptor) {
  // errno is read before any other call can overwrite it. The symbolic name, such as "ELOOP", is
  // what the table holds, not the message text.
  if (descriptor < 0) return strerrorname_np(errno);
  struct stat opened;
  struct stat base;
  std::string kind = "other";
  // fstat also works on O_PATH descriptors, so one check serves every case. If either call fails
  // the kind stays "other", which no case in the table expects.
  if (fstat(descriptor, &opened) == 0 && fstat(directory, &base) == 0) {
    if (S_ISLNK(opened.st_mode)) kind = "the link itself";
    if (S_ISREG(opened.st_mode)) kind = "a file";
    if (S_ISFIFO(opened.st_mode)) kind = "a FIFO";
    if (S_ISDIR(opened.st_mode)) {
      // Inode numbers are unique only within one file system, so the device has to match as well.
      const bool itself = opened.st_dev == base.st_dev && opened.st_ino == base.st_ino;
      kind = itself ? "the directory itself" : "a directory";
    }
  }
  // Outcome owns the descriptor it is given and closes it; the directory stays open for the
  // caller's next case.
  close(descriptor);
  return kind;
}

// Both tests run this table, so the kernel's resolution and the walk must agree on every row. The
// flags decide what a link at the end gives: "filelink" is ELOOP with O_RDONLY but the link itself
// with O_PATH alone, and "dirlink" is ELOOP again once O_DIRECTORY is added. A ".." component is
// EINVAL even where it would stay below the directory, as in "dir/../file", while "a..b" is an
// ordinary name that is merely missing.
const OpenCase kCases[] = {
    {"File", "file", O_RDONLY, "a file"},
    {"FileTwoDown", "dir/sub/file", O_RDONLY, "a file"},
    {"EmptyAndDotComponents", "dir//sub/./file", O_RDONLY, "a file"},
    {"Directory", "dir/sub", O_PATH | O_DIRECTORY, "a directory"},
    {"NoComponent", "", O_PATH | O_DIRECTORY, "the directory itself"},
    {"Dot", ".", O_PATH | O_DIRECTORY, "the directory itself"},
    {"FifoWithoutStalling", "fifo", O_RDONLY | O_NONBLOCK, "a FIFO"},
    {"LinkOnTheWay", "dirlink/sub/file", O_RDONLY, "ELOOP"},
    {"LinkDeeperOnTheWay", "dir/sublink/file", O_RDONLY, "ELOOP"},
    {"LinkAtTheEndAsDirectory", "dirlink", O_PATH | O_DIRECTORY, "ELOOP"},
    {"LinkAtTheEndAsFile", "filelink", O_RDONLY, "ELOOP"},
    {"DanglingLinkAtTheEnd", "dangling", O_RDONLY, "ELOOP"},
    {"LinkAtTheEndWithPath", "filelink", O_PATH, "the link itself"},
    {"DanglingLinkWithPath", "dangling", O_PATH, "the link itself"},
    {"FileOnTheWay", "file/inside", O_RDONLY, "ENOTDIR"},
    {"FileAsDirectory", "file", O_PATH | O_DIRECTORY, "ENOTDIR"},
    {"MissingOnTheWay", "missing/file", O_RDONLY, "ENOENT"},
    {"MissingAtTheEnd", "dir/missing", O_RDONLY, "ENOENT"},
    {"DotsInsideANameAreAName", "a..b", O_RDONLY, "ENOENT"},
    {"ThreeDotsAreAName", "...", O_RDONLY, "ENOENT"},
    {"Parent", "..", O_PATH | O_DIRECTORY, "EINVAL"},
    {"ParentOnTheWay", "dir/../file", O_RDONLY, "EINVAL"},
    {"ParentAtTheEnd", "dir/..", O_PATH | O_DIRECTORY, "EINVAL"},
    {"Absolute", "/etc/passwd", O_RDONLY, "EINVAL"},
};

class OpenBeneathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.Write("/file", "text");
    state_.Write("/dir/sub/file", "text");
    state_.Write("/outside/sub/file", "text");
    // The targets of this link and the next two exist, so following one would open something and
    // show up as "a file" or "a directory" instead of passing as some other error.
    fs::create_symlink(state_.PathOf("/dir"), state_.PathOf("/dirlink"));
    fs::create_symlink(state_.PathOf("/outside/sub"), state_.PathOf("/dir/sublink"));
    fs::create_symlink(state_.PathOf("/file"), state_.PathOf("/filelink"));
    // Nothing creates /nowhere: following this link would give ENOENT, so the ELOOP expected of it
    // shows that the link itself was refused.
    fs::create_symlink(state_.PathOf("/nowhere"), state_.PathOf("/dangling"));
    // No writer ever opens this FIFO, so a read-only open without O_NONBLOCK would block forever;
    // its case passes that flag.
    ASSERT_EQ(mkfifo(state_.PathOf("/fifo").c_str(), 0600), 0);
    directory_ = open(state_.root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory_, 0);
  }
  void TearDown() override {
    // gtest calls TearDown even after a fatal failure in SetUp, when the directory may not have
    // been opened.
    if (directory_ >= 0) close(directory_);
  }

  // The cases whose outcome differs from the table's, one line each.
  std::vector<std::string> Mismatches() const {
    // Mismatches are returned as text rather than checked with EXPECT, because this runs in a
    // forked child whose gtest failures would never reach the parent.
    std::vector<std::string> mismatches;
    for (const OpenCase& c : kCases) {
      const std::string got =
          Outcome(directory_, quav_sim::OpenBeneath(directory_, c.path, c.flags));
      if (got != c.outcome) mismatches.push_back(std::string(c.name) + ": " + got);
    }
    return mismatches;
  }

  TemporaryAppliance state_;
  int directory_ = -1;
};

TEST_F(OpenBeneathTest, OpensWhatEachPathNamesAndFollowsNoLink) {
  for (const OpenCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Outcome(directory_, quav_sim::OpenBeneath(directory_, c.path, c.flags)), c.outcome);
  }
}

TEST_F(OpenBeneathTest, TheWalkOpensTheSameWhereTheKernelHasNoOpenat2) {
  // The child inherits directory_ and the tree through the fork, and the filter ends with it, so
  // later tests in this process keep openat2. Only the exit status comes back, 0 or 1 here, which
  // cannot be confused with kOpenat2NotFiltered; the details go to stderr.
  const int outcome = RunWithoutOpenat2([this] {
    const std::vector<std::string> mismatches = Mismatches();
    for (const std::string& mismatch : mismatches) std::cerr << mismatch << "\n";
    return mismatches.empty() ? 0 : 1;
  });
  if (outcome == kOpenat2NotFiltered) GTEST_SKIP() << "no seccomp filter can take openat2 away";
  EXPECT_EQ(outcome, 0) << "the walk opened otherwise (its cases on stderr)";
}

// The kernel's magic links (/proc/PID/cwd, fd/N) are no ordinary files either: none is followed.
TEST(OpenBeneathMagicLinkTest, RefusesMagicLinksBothWays) {
  // This open resolves /proc/self to the test process's own directory, and the descriptor still
  // refers to that one when the forked child below uses it.
  const int process = open("/proc/self", O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(process, 0);
  EXPECT_EQ(Outcome(process, quav_sim::OpenBeneath(process, "cwd", O_PATH | O_DIRECTORY)), "ELOOP");
  // The added "." puts the magic link on the way instead of at the end of the path.
  EXPECT_EQ(Outcome(process, quav_sim::OpenBeneath(process, "cwd/.", O_PATH | O_DIRECTORY)),
            "ELOOP");
  const int outcome = RunWithoutOpenat2([process] {
    return Outcome(process, quav_sim::OpenBeneath(process, "cwd", O_PATH | O_DIRECTORY)) == "ELOOP"
               ? 0
               : 1;
  });
  // Closed before the skip below, which returns from the test.
  close(process);
  if (outcome == kOpenat2NotFiltered) GTEST_SKIP() << "no seccomp filter can take openat2 away";
  EXPECT_EQ(outcome, 0);
}

}  // namespace
