// libquavsdk's volume path parsing on a state directory's volume table.
#include <errno.h>
#include <string.h>

#include <gtest/gtest.h>

#include "platform/quavsdk.h"
#include "tests/support/case_name.h"
#include "tests/support/temporary_appliance.h"

namespace {

constexpr char kTable[] = "/etc/config/volumes.conf";
// The mounts nest three deep and are not sorted by depth, so neither the first nor the last match
// in table order is right for every path: /share/DataVol1/inner/x meets DataVol1 before Inner, and
// /share/DataVol1 meets Share after DataVol1. The entries also cover accepted spellings: a
// comment, an empty line, a tab or several spaces between fields, and flags in decimal or
// hexadecimal.
constexpr char kNestedTable[] =
    "# id name mount flags\n"
    "1 DataVol1 /share/DataVol1 0x5\n"
    "\n"
    "2 USBDisk1\t/share/USBDisk1  3\n"
    "3 Share /share 4\n"
    "4 Inner /share/DataVol1/inner 0xffffffff\n";

class VolumePathParseTest : public ::testing::Test {
 protected:
  // Each test starts from the nested table; a test that needs other entries writes the same path
  // again before it parses.
  void SetUp() override { state_.Write(kTable, kNestedTable); }
  TemporaryAppliance state_;
};

struct PathCase {
  const char* name;
  const char* path;
  const char* volumeName;  // null: no volume matches
};

class VolumePathMatchTest : public VolumePathParseTest,
                            public ::testing::WithParamInterface<PathCase> {};

TEST_P(VolumePathMatchTest, FindsTheDeepestVolumeAtAComponentBoundary) {
  VolumePathInfo info;
  // The filler makes a name that was never written, or was left without its terminator, differ
  // from the expected one.
  memset(&info, 0xAA, sizeof(info));
  int result = VolumePathParseEx(GetParam().path, &info);
  // A path without a volume must give a negative result; what the call leaves in info is not
  // checked then.
  if (GetParam().volumeName == nullptr) {
    EXPECT_LT(result, 0);
  } else {
    ASSERT_GE(result, 0);
    EXPECT_STREQ(info.volume_name, GetParam().volumeName);
  }
}

// A mount matches only where the path ends or a slash follows. "/share/DataVol10" begins with the
// text of "/share/DataVol1", but the next character is '0', so the match falls back to /share.
// "/shared" has no shorter mount to fall back to and fails. A "." or ".." component fails the
// whole path, even below a known mount.
INSTANTIATE_TEST_SUITE_P(
    Paths, VolumePathMatchTest,
    ::testing::Values(PathCase{"MountPoint", "/share/DataVol1", "DataVol1"},
                      PathCase{"TrailingSlash", "/share/DataVol1/", "DataVol1"},
                      PathCase{"Below", "/share/DataVol1/backup/2024", "DataVol1"},
                      PathCase{"LongerNameIsNoChild", "/share/DataVol10", "Share"},
                      PathCase{"NestedDeepest", "/share/DataVol1/inner/x", "Inner"},
                      PathCase{"NestedPrefixOfName", "/share/DataVol1/innerx", "DataVol1"},
                      PathCase{"TabSeparated", "/share/USBDisk1", "USBDisk1"},
                      PathCase{"Outer", "/share", "Share"},
                      PathCase{"LongerThanOuter", "/shared", nullptr},
                      PathCase{"Root", "/", nullptr}, PathCase{"Empty", "", nullptr},
                      PathCase{"Relative", "share/DataVol1", nullptr},
                      PathCase{"ParentComponent", "/share/DataVol1/../USBDisk1", nullptr},
                      PathCase{"DotComponent", "/share/DataVol1/./x", nullptr},
                      PathCase{"TrailingParent", "/share/DataVol1/..", nullptr}),
    CaseName<PathCase>);

TEST_F(VolumePathParseTest, FillsEveryFieldAndZeroesTheRest) {
  VolumePathInfo info;
  // "DataVol1" takes nine bytes with its terminator. If only those were written, the last byte of
  // the field would still hold 0xAA, which the checks of the final bytes below would catch.
  memset(&info, 0xAA, sizeof(info));
  ASSERT_EQ(VolumePathParseEx("/share/DataVol1/x", &info), 0);
  EXPECT_EQ(info.volume_id, 1);
  EXPECT_STREQ(info.volume_name, "DataVol1");
  EXPECT_STREQ(info.mount_point, "/share/DataVol1");
  EXPECT_EQ(info.flags, 0x5u);
  EXPECT_EQ(info.volume_name[sizeof(info.volume_name) - 1], '\0');
  EXPECT_EQ(info.mount_point[sizeof(info.mount_point) - 1], '\0');

  // The same struct is filled again without clearing, so the new flags must replace the old ones.
  // 0xffffffff is the largest value that fits 32 bits and must not be cut to a signed maximum.
  ASSERT_EQ(VolumePathParseEx("/share/DataVol1/inner", &info), 0);
  EXPECT_EQ(info.flags, 0xffffffffu);
  ASSERT_EQ(VolumePathParseEx("/share/USBDisk1", &info), 0);
  EXPECT_EQ(info.flags & VOLUME_FLAG_SERVICE_READY, 0u);
}

TEST_F(VolumePathParseTest, AcceptsTheLongestNameAndMountPointThatFit) {
  // The name has 59 characters and the mount 63, counting its slash. NameTooLong below uses 60
  // digits, one more than fits here.
  const std::string name(59, 'n');
  const std::string mount = "/" + std::string(62, 'm');
  state_.Write(kTable, "9 " + name + " " + mount + " 0\n");
  VolumePathInfo info{};
  ASSERT_EQ(VolumePathParseEx(mount.c_str(), &info), 0);
  EXPECT_EQ(info.volume_name, name);
  EXPECT_EQ(info.mount_point, mount);
}

TEST_F(VolumePathParseTest, RejectsNullArguments) {
  VolumePathInfo info{};
  EXPECT_LT(VolumePathParseEx(nullptr, &info), 0);
  EXPECT_LT(VolumePathParseEx("/share/DataVol1", nullptr), 0);
}

struct BrokenEntry {
  const char* name;
  const char* entry;
};

class VolumeTableFailureTest : public VolumePathParseTest,
                               public ::testing::WithParamInterface<BrokenEntry> {};

TEST_P(VolumeTableFailureTest, OneBadEntryFailsTheTable) {
  // The bad entry comes last, after a good entry for the very path that is asked for. A parser
  // that stopped at its first match would succeed here, so the whole table has to be read and
  // judged before an answer is given.
  state_.Write(kTable, std::string(kNestedTable) + GetParam().entry + "\n");
  VolumePathInfo info{};
  // Cleared so that an EBADMSG left by an earlier call cannot satisfy the check below.
  errno = 0;
  EXPECT_LT(VolumePathParseEx("/share/DataVol1", &info), 0);
  EXPECT_EQ(errno, EBADMSG);
}

// Several entries sit just past a limit: id 2147483648 is one above the largest 32-bit int, and
// flags 0x100000000 one above 0xffffffff. "4k" starts with a digit, so converting a prefix is not
// enough. The TakenTwice entries each repeat a single field of volume 1 and keep the other two
// unique.
INSTANTIATE_TEST_SUITE_P(
    BrokenEntries, VolumeTableFailureTest,
    ::testing::Values(
        BrokenEntry{"NoFlags", "5 Only /share/Only"},
        BrokenEntry{"FieldAfterFlags", "5 Extra /share/Extra 0 more"},
        BrokenEntry{"IdNotANumber", "x Name /share/N 0"},
        BrokenEntry{"NegativeId", "-5 Name /share/N 0"},
        BrokenEntry{"IdBeyondInt", "2147483648 Name /share/N 0"},
        BrokenEntry{"RelativeMount", "5 Name share/N 0"},
        BrokenEntry{"MountWithTrailingSlash", "5 Name /share/N/ 0"},
        BrokenEntry{"MountAtRoot", "5 Name / 0"},
        BrokenEntry{"MountThroughParent", "5 Name /share/../N 0"},
        BrokenEntry{"MountWithEmptyComponent", "5 Name /share//N 0"},
        BrokenEntry{"NegativeFlags", "5 Name /share/N -1"},
        BrokenEntry{"FlagsBeyond32Bits", "5 Name /share/N 0x100000000"},
        BrokenEntry{"FlagsNotANumber", "5 Name /share/N 4k"},
        BrokenEntry{"NameWithEquals", "5 Na=me /share/N 0"},
        BrokenEntry{"NameStartingWithHash", "5 #Name /share/N 0"},
        BrokenEntry{"IdTakenTwice", "1 Name /share/N 0"},
        BrokenEntry{"NameTakenTwice", "5 DataVol1 /share/N 0"},
        BrokenEntry{"MountTakenTwice", "5 Name /share/DataVol1 0"},
        BrokenEntry{
            "MountTooLong",
            "5 Name /share/0123456789012345678901234567890123456789012345678901234567890 0"},
        BrokenEntry{"NameTooLong",
                    "5 012345678901234567890123456789012345678901234567890123456789 /share/N 0"},
        BrokenEntry{"IndentedComment", "  # an indented comment is no comment"}),
    [](const ::testing::TestParamInfo<BrokenEntry>& broken) {
      // GoogleTest accepts only letters, digits and underscores in these names, so a new entry
      // needs a unique name of that form.
      return std::string(broken.param.name);
    });

TEST_F(VolumePathParseTest, FailsWhenTheTableIsMissingOrTheFaultIsInjected) {
  VolumePathInfo info{};
  state_.InjectFault("VolumePathParseEx");
  errno = 0;
  EXPECT_LT(VolumePathParseEx("/share/DataVol1", &info), 0);
  EXPECT_EQ(errno, EIO);
  // Parsing must work again once the fault's file is gone. That shows the EIO came from the fault
  // and not from the table, which is removed only afterwards.
  state_.Remove("/sim/fail/VolumePathParseEx");
  ASSERT_EQ(VolumePathParseEx("/share/DataVol1", &info), 0);
  state_.Remove(kTable);
  EXPECT_LT(VolumePathParseEx("/share/DataVol1", &info), 0);
}

}  // namespace
