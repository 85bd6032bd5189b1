// The host's log file: bounded, the newest lines kept, its owner's alone, never through a link.
#include "standins/host/logging/log_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "standins/host/system/run_as_account.h"

namespace webapi {
namespace {

// These tests drive LogFile on real files and read the result back from disk. The fixture gives
// each test a temporary directory of its own, with the log at path_ and the older file beside it
// under the same name plus ".1". Tests on the bound write text through LogFile and then compare
// both files byte for byte or by size. The refusal tests prepare a bad path first and expect the
// constructor itself to throw, with a message that names the fix.
constexpr size_t kBound = LogFile::kSmallestBound;

class LogFileTest : public ::testing::Test {
 protected:
  LogFileTest() {
    char pattern[] = "/tmp/webapi-host-log-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array.
    directory_ = mkdtemp(pattern);
    path_ = directory_ + "/host.log";
  }
  ~LogFileTest() override { std::filesystem::remove_all(directory_); }

  // A file that cannot be opened reads as "", the same as an empty one.
  static std::string Read(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  static size_t SizeOf(const std::string& path) {
    struct stat info {};
    // A missing file counts as 0 bytes and would pass a check for an upper bound, so a test that
    // needs the file to exist must also check a lower one.
    return stat(path.c_str(), &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
  }
  static std::string Numbered(int number) {
    char line[64];
    (void)std::snprintf(line, sizeof(line), "webapi-host[1]: line %06d of the flood\n", number);
    return line;
  }

  std::string directory_;
  std::string path_;
};

TEST_F(LogFileTest, KeepsTheNewestLinesWithinTwiceTheBound) {
  LogFile log(path_, kBound, std::nullopt);
  constexpr int kLines = 5000;  // about thirteen bounds' worth
  int written = 0;
  // Batches of one line to several dozen, as the relay hands them over.
  for (int batch = 1; written < kLines; batch = batch % 37 + 1) {
    std::string lines;
    // Batches run 1, 2, up to 37 and start again at 1. Seven rounds of 703 lines and batches 1 to
    // 12 make 4999 lines, so the inner check cuts the batch of 13 down to the one line still due.
    for (int i = 0; i < batch && written < kLines; ++i) lines += Numbered(written++);
    log.Write(lines);
  }
  EXPECT_LE(SizeOf(path_), kBound);
  EXPECT_LE(SizeOf(path_ + ".1"), kBound);
  // The older file was started afresh only when the next line would not fit.
  EXPECT_GT(SizeOf(path_ + ".1"), kBound - Numbered(0).size());
  const std::string kept = Read(path_ + ".1") + Read(path_);
  // The first number expected follows from the count alone: with 700 lines kept, the text must run
  // from 4300 to 4999. A line lost at the change of files would shift the start and fail the
  // comparison.
  const size_t lines_kept = kept.size() / Numbered(0).size();
  std::string newest;
  for (int number = kLines - static_cast<int>(lines_kept); number < kLines; ++number) {
    newest += Numbered(number);
  }
  EXPECT_EQ(kept, newest) << "the two files hold the newest lines, in order, none lost between";
}

TEST_F(LogFileTest, CutsALineLongerThanTheBoundAndStartsAfreshAfterIt) {
  LogFile log(path_, kBound, std::nullopt);
  // The long line is cut to kBound - 1 characters plus its newline, which fills a file exactly.
  // "next" therefore needs a new file, and "short" is in neither file by the end.
  log.Write("short\n" + std::string(kBound + 100, 'x') + "\nnext\n");
  EXPECT_EQ(Read(path_ + ".1"), std::string(kBound - 1, 'x') + "\n");
  EXPECT_EQ(Read(path_), "next\n");
}

TEST_F(LogFileTest, WhatAnotherWriterAppendedCountsTowardsTheBound) {
  LogFile log(path_, kBound, std::nullopt);
  // The temporary stream closes at the end of this statement, so its kBound - 1 bytes are on disk
  // before the log writes. One byte is left, too little for the four of "new\n"; a count of the
  // log's own writes would miss that.
  std::ofstream(path_, std::ios::app) << std::string(kBound - 2, 'o') << "\n";
  log.Write("new\n");
  EXPECT_EQ(Read(path_), "new\n");
  EXPECT_EQ(SizeOf(path_ + ".1"), kBound - 1);
}

TEST_F(LogFileTest, BothFilesAreTheirOwnersAloneWhateverTheUmask) {
  // With no umask to take bits away, the mode seen below is the one LogFile itself asked for. The
  // umask belongs to the whole process, so it is put back before any assertion can leave the test.
  const mode_t previous = umask(0);
  {
    LogFile log(path_, kBound, std::nullopt);
    // The first line fills the bound exactly, so "b" forces the change of files and both exist for
    // the checks.
    log.Write(std::string(kBound - 1, 'a') + "\n" + "b\n");
  }
  umask(previous);
  for (const std::string& path : {path_, path_ + ".1"}) {
    SCOPED_TRACE(path);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, geteuid());
  }
}

TEST_F(LogFileTest, ASymbolicLinkIsRefusedAndItsTargetLeftAlone) {
  const std::string target = directory_ + "/target";
  std::ofstream(target) << "kept\n";
  ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
  try {
    LogFile log(path_, kBound, std::nullopt);
    // This failure does not end the test, so the target is still checked below.
    ADD_FAILURE() << "a link was opened";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "unsafe log file: " + path_ +
                                             " is a symbolic link; fix: name the file itself, "
                                             "or a new one");
  }
  EXPECT_EQ(Read(target), "kept\n");
}

TEST_F(LogFileTest, StartedAsRootAFileTheAccountMayReadIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "the account's rules apply to a host started as root";
  std::ofstream(path_) << "old lines\n";
  ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
  try {
    // Unlike the other tests, this one passes an account; mode 0644 lets others read, which
    // includes nobody.
    LogFile log(path_, kBound, LookUpAccount("nobody"));
    ADD_FAILURE() << "a file the account may read was opened";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "unsafe log file: nobody may read " + path_ +
                                             " (owner 0, group 0, mode 0644); fix: " +
                                             "chown root:root " + path_ + " && chmod 600 " + path_);
  }
}

}  // namespace
}  // namespace webapi
