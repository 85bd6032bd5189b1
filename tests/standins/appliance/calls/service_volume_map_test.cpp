// libquavservice's service-to-volume map on a state directory: registration, removal and lookup,
// their failures, and writes that are atomic and lose nothing under concurrent writers.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/quavsdk.h"
#include "platform/quavservice.h"
#include "tests/support/directory_listing.h"
#include "tests/support/temporary_appliance.h"

namespace {

// The libraries' own paths, which state_ places beneath its root. A table row gives a volume's id,
// name and mount point, then a hexadecimal field; a map line is service=volume name, and the table
// turns that name into a path.
constexpr char kTable[] = "/etc/config/volumes.conf";
constexpr char kMap[] = "/etc/config/service_map/volume.map";
constexpr char kMapDirectory[] = "/etc/config/service_map";

// GoogleTest builds a new fixture for each test, so every test starts from the same two volumes
// and one mapped service, and may wreck the state without affecting the next.
class ServiceVolumeMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.Write(kTable, "1 DataVol1 /share/DataVol1 0x5\n2 USBDisk1 /share/USBDisk1 0x3\n");
    state_.Write(kMap, "# services\nRavlo=DataVol1\n");
  }

  // EXPECT, since the ASSERT macros cannot be used in a function that returns a value: after a
  // failed parse the test goes on with whatever info holds.
  VolumePathInfo Parsed(const char* path) {
    VolumePathInfo info{};
    EXPECT_EQ(VolumePathParseEx(path, &info), 0);
    return info;
  }

  // The path may lie below a mount point: /share/DataVol1/sub yields DataVol1's record, and only
  // the volume's name reaches the map.
  int RegisterOn(const char* service, const char* path) {
    VolumePathInfo info = Parsed(path);
    return QUAVServiceVolumeRegister(service, &info, 0);
  }

  // The lookup's result, and the path it wrote when positive.
  std::pair<int, std::string> Lookup(const char* service, int size = 512) {
    // At least one byte even for a size of 0 or -1, so that the pointer is real and only the size
    // can be refused. The filling of x's holds no NUL: the one that ends the string must come from
    // the call.
    std::vector<char> path(static_cast<size_t>(size > 0 ? size : 1), 'x');
    int result = QUAVShareServiceVolumeGetbyLink(service, path.data(), size);
    return {result, result > 0 ? std::string(path.data()) : std::string()};
  }

  TemporaryAppliance state_;
};

TEST_F(ServiceVolumeMapTest, RegisterThenLookUpThenUnregister) {
  EXPECT_EQ(Lookup("mvx").first, 0);
  ASSERT_EQ(RegisterOn("mvx", "/share/USBDisk1"), 0);
  // The result is the path's length without its NUL: 7 for "/share/" and 8 for "USBDisk1" make 15.
  EXPECT_EQ(Lookup("mvx"), std::make_pair(15, std::string("/share/USBDisk1")));
  // The comment and the other entry survive the rewrite, and the new service goes last.
  EXPECT_EQ(state_.Read(kMap), "# services\nRavlo=DataVol1\nmvx=USBDisk1\n");

  // Registering a service again changes its one line rather than adding a second, which would make
  // the map corrupt.
  ASSERT_EQ(RegisterOn("mvx", "/share/DataVol1/sub"), 0);
  EXPECT_EQ(state_.Read(kMap), "# services\nRavlo=DataVol1\nmvx=DataVol1\n");

  ASSERT_EQ(QUAVServiceVolumeUnregister("mvx", 0), 0);
  EXPECT_EQ(state_.Read(kMap), "# services\nRavlo=DataVol1\n");
  EXPECT_EQ(Lookup("mvx").first, 0);
  EXPECT_EQ(QUAVServiceVolumeUnregister("mvx", 0), 0);  // absent entry
  EXPECT_EQ(Lookup("Ravlo"), std::make_pair(15, std::string("/share/DataVol1")));
}

// A call that would change nothing leaves the file as it is: neither replaced by a new one nor
// rendered anew (which would end its last line).
TEST_F(ServiceVolumeMapTest, ACallThatChangesNothingLeavesTheFileAlone) {
  const std::string map = "# services\nRavlo=DataVol1";
  state_.Write(kMap, map);
  struct stat before {};
  ASSERT_EQ(stat(state_.PathOf(kMap).c_str(), &before), 0);
  ASSERT_EQ(RegisterOn("Ravlo", "/share/DataVol1/sub"), 0);  // the volume it already has
  ASSERT_EQ(QUAVServiceVolumeUnregister("mvx", 0), 0);       // an entry it does not hold
  struct stat after {};
  ASSERT_EQ(stat(state_.PathOf(kMap).c_str(), &after), 0);
  // The inode tells of a new file put in the map's place even if its bytes were the same; the
  // content tells of a rewrite within the same file.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(state_.Read(kMap), map);
}

TEST_F(ServiceVolumeMapTest, AMissingMapIsEmptyAndRegistrationCreatesIt) {
  state_.Remove(kMap);
  EXPECT_EQ(Lookup("Ravlo").first, 0);
  // Removing from a missing map succeeds as for any absent entry, and must not create the file.
  EXPECT_EQ(QUAVServiceVolumeUnregister("Ravlo", 0), 0);
  EXPECT_FALSE(state_.Exists(kMap));
  ASSERT_EQ(RegisterOn("Ravlo", "/share/DataVol1"), 0);
  EXPECT_EQ(state_.Read(kMap), "Ravlo=DataVol1\n");
}

TEST_F(ServiceVolumeMapTest, AServiceWhoseVolumeIsGoneHasNoVolume) {
  state_.Write(kMap, "Ravlo=OldVolume\n");
  // Zero, as for a service without an entry, and not a failure: the map may still name a volume
  // that the table no longer has.
  EXPECT_EQ(Lookup("Ravlo").first, 0);
}

TEST_F(ServiceVolumeMapTest, LookupNeedsRoomForThePathAndItsNul) {
  // 15 characters and the NUL just fit in 16 bytes. One byte less gives ERANGE, not a shortened
  // path.
  EXPECT_EQ(Lookup("Ravlo", 16), std::make_pair(15, std::string("/share/DataVol1")));
  // Cleared first, so that a value left by an earlier call cannot satisfy the check below.
  errno = 0;
  EXPECT_LT(Lookup("Ravlo", 15).first, 0);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_LT(Lookup("Ravlo", 0).first, 0);
  EXPECT_LT(Lookup("Ravlo", -1).first, 0);
  EXPECT_LT(QUAVShareServiceVolumeGetbyLink("Ravlo", nullptr, 512), 0);
}

TEST_F(ServiceVolumeMapTest, ServiceNamesThatCouldCorruptTheMapAreRejected) {
  const VolumePathInfo info = Parsed("/share/DataVol1");
  // Written into the map, "a=b" would split at the wrong place, a newline would start another
  // line, "#mvx" would read as a comment and an empty name would leave "=DataVol1", itself
  // corrupt.
  const std::string invalid[] = {"", "a=b", "a\nb", "a\rb", "a/b", "#mvx", std::string(256, 's')};
  for (const std::string& service : invalid) {
    SCOPED_TRACE("service [" + service + "]");
    errno = 0;
    EXPECT_LT(QUAVServiceVolumeRegister(service.c_str(), &info, 0), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_LT(QUAVServiceVolumeUnregister(service.c_str(), 0), 0);
    EXPECT_LT(Lookup(service.c_str()).first, 0);
  }
  EXPECT_LT(QUAVServiceVolumeRegister(nullptr, &info, 0), 0);
  EXPECT_LT(QUAVServiceVolumeUnregister(nullptr, 0), 0);
  EXPECT_LT(Lookup(nullptr).first, 0);
  EXPECT_EQ(state_.Read(kMap), "# services\nRavlo=DataVol1\n");
  // Blanks and dots are ordinary characters of a name.
  ASSERT_EQ(QUAVServiceVolumeRegister(" my service..", &info, 0), 0);
  EXPECT_EQ(Lookup(" my service..").second, "/share/DataVol1");
}

TEST_F(ServiceVolumeMapTest, RegistrationNeedsARecordOfAnExistingVolume) {
  VolumePathInfo info = Parsed("/share/DataVol1");
  EXPECT_LT(QUAVServiceVolumeRegister("mvx", nullptr, 0), 0);
  // A good record, so only the nonzero last argument can be the cause; the removal at the end is
  // refused likewise.
  EXPECT_LT(QUAVServiceVolumeRegister("mvx", &info, 1), 0);

  VolumePathInfo zero{};
  VolumePathInfo unknownName = info;
  strcpy(unknownName.volume_name, "Other");
  VolumePathInfo wrongId = info;
  // Id 2 and the mount point below both belong to USBDisk1: each value exists in the table, but
  // not in DataVol1's row.
  wrongId.volume_id = 2;
  VolumePathInfo wrongMount = info;
  strcpy(wrongMount.mount_point, "/share/USBDisk1");
  VolumePathInfo unterminated = info;
  // Fills the whole field, leaving no NUL to end the name.
  memset(unterminated.volume_name, 'n', sizeof(unterminated.volume_name));
  for (const VolumePathInfo* record : {&zero, &unknownName, &wrongId, &wrongMount, &unterminated}) {
    EXPECT_LT(QUAVServiceVolumeRegister("mvx", record, 0), 0);
  }
  EXPECT_LT(QUAVServiceVolumeUnregister("Ravlo", 1), 0);
  EXPECT_EQ(state_.Read(kMap), "# services\nRavlo=DataVol1\n");
}

TEST_F(ServiceVolumeMapTest, ACorruptMapFailsEveryCallAndIsNeverRewritten) {
  const VolumePathInfo info = Parsed("/share/DataVol1");
  // In turn: a line without "=", a service listed twice, no volume, a blank in the volume's name,
  // no service. The first two begin with a good Ravlo line, so a lookup that stopped at its match
  // would miss the damage.
  const char* corrupt[] = {"Ravlo=DataVol1\nbroken line\n", "Ravlo=DataVol1\nRavlo=USBDisk1\n",
                           "Ravlo=\n", "Ravlo=Data Vol1\n", "=DataVol1\n"};
  for (const char* map : corrupt) {
    SCOPED_TRACE(map);
    state_.Write(kMap, map);
    errno = 0;
    EXPECT_LT(Lookup("Ravlo").first, 0);
    EXPECT_EQ(errno, EBADMSG);
    EXPECT_LT(QUAVServiceVolumeRegister("mvx", &info, 0), 0);
    // No map here has an mvx entry, yet this is no absent-entry success: the map must be sound
    // before an entry can count as absent.
    EXPECT_LT(QUAVServiceVolumeUnregister("mvx", 0), 0);
    EXPECT_EQ(state_.Read(kMap), map);
  }
}

TEST_F(ServiceVolumeMapTest, AMapDirectoryReplacedByAFileFailsEveryCall) {
  const VolumePathInfo info = Parsed("/share/DataVol1");
  state_.Remove(kMapDirectory);
  state_.Write(kMapDirectory, "not a directory\n");
  // Unlike a missing map, which reads as empty, a path that cannot be followed is an error.
  EXPECT_LT(Lookup("Ravlo").first, 0);
  EXPECT_LT(QUAVServiceVolumeRegister("mvx", &info, 0), 0);
  EXPECT_LT(QUAVServiceVolumeUnregister("mvx", 0), 0);
  EXPECT_EQ(state_.Read(kMapDirectory), "not a directory\n");
}

TEST_F(ServiceVolumeMapTest, AMissingMapDirectoryFailsTheWriters) {
  const VolumePathInfo info = Parsed("/share/DataVol1");
  state_.Remove(kMapDirectory);
  EXPECT_LT(QUAVServiceVolumeRegister("mvx", &info, 0), 0);
  // Even a removal fails here, though it succeeds when only the map is missing. The writers' lock
  // file lives in this directory, and they do not create it.
  EXPECT_LT(QUAVServiceVolumeUnregister("mvx", 0), 0);
  EXPECT_FALSE(state_.Exists(kMapDirectory));
}

TEST_F(ServiceVolumeMapTest, AMapThatIsADirectoryFailsEveryCall) {
  const VolumePathInfo info = Parsed("/share/DataVol1");
  state_.Remove(kMap);
  // Writing a file beneath the map's path makes that path a directory.
  state_.Write(std::string(kMap) + "/inside", "");
  EXPECT_LT(Lookup("Ravlo").first, 0);
  EXPECT_LT(QUAVServiceVolumeRegister("mvx", &info, 0), 0);
  EXPECT_LT(QUAVServiceVolumeUnregister("mvx", 0), 0);
}

TEST_F(ServiceVolumeMapTest, AnUnreadableVolumeTableFailsRegistrationAndLookup) {
  // Parsed while the table is whole, so that what fails below is the registration itself.
  const VolumePathInfo info = Parsed("/share/DataVol1");
  // The row lacks its fourth field.
  state_.Write(kTable, "1 DataVol1 /share/DataVol1\n");
  EXPECT_LT(QUAVServiceVolumeRegister("mvx", &info, 0), 0);
  EXPECT_LT(Lookup("Ravlo").first, 0);
  EXPECT_EQ(Lookup("mvx").first, 0);  // no entry: the table is not consulted
  state_.Remove(kTable);
  // A missing table is a failure, whereas a missing map counts as empty.
  EXPECT_LT(Lookup("Ravlo").first, 0);
}

TEST_F(ServiceVolumeMapTest, EachCallFailsWhenItsFaultIsInjected) {
  const VolumePathInfo info = Parsed("/share/DataVol1");
  state_.InjectFault("QUAVServiceVolumeRegister");
  state_.InjectFault("QUAVServiceVolumeUnregister");
  state_.InjectFault("QUAVShareServiceVolumeGetbyLink");
  errno = 0;
  EXPECT_LT(QUAVServiceVolumeRegister("mvx", &info, 0), 0);
  EXPECT_EQ(errno, EIO);
  EXPECT_LT(QUAVServiceVolumeUnregister("Ravlo", 0), 0);
  EXPECT_LT(Lookup("Ravlo").first, 0);
  // Ravlo is still there: the failed removal stopped before changing the map.
  EXPECT_EQ(state_.Read(kMap), "# services\nRavlo=DataVol1\n");
}

TEST_F(ServiceVolumeMapTest, WritesLeaveOnlyTheMapAndItsLockFile) {
  ASSERT_EQ(RegisterOn("mvx", "/share/DataVol1"), 0);
  ASSERT_EQ(QUAVServiceVolumeUnregister("Ravlo", 0), 0);
  // The exact listing shows that no temporary file stays behind, while the lock file remains
  // between calls.
  EXPECT_EQ(ListDirectory(state_.PathOf(kMapDirectory)), ".volume.map.lock\nvolume.map\n");
}

// Eight writers with 25 services each make 200 registrations in one file. A writer that read the
// map before another's change and wrote it after would drop a name, which the lookups at the end
// would find missing.
TEST_F(ServiceVolumeMapTest, ConcurrentWritersFromSeveralProcessesAllLand) {
  constexpr int kWriters = 8;
  constexpr int kServicesEach = 25;
  // Every write waits for all the others at worst, however slow the disk: no bound applies here.
  setenv("QUAV_SIM_LOCK_WAIT_MS", "600000", 1);
  const VolumePathInfo info = Parsed("/share/DataVol1");
  std::vector<pid_t> writers;
  for (int writer = 0; writer < kWriters; ++writer) {
    // Forked after the wait is set and the record parsed, so each child inherits both.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failures = 0;
      for (int service = 0; service < kServicesEach; ++service) {
        std::string name = "svc-" + std::to_string(writer) + "-" + std::to_string(service);
        if (QUAVServiceVolumeRegister(name.c_str(), &info, 0) != 0) ++failures;
      }
      // Each writer also removes the shared entry, so removals race with registrations too.
      if (QUAVServiceVolumeUnregister("Ravlo", 0) != 0) ++failures;
      // The exit status carries the result, since a failed expectation in the child would not
      // reach the parent's test. _exit ends the child without running exit handlers or returning
      // into the test runner.
      _exit(failures == 0 ? 0 : 1);
    }
    writers.push_back(child);
  }
  // All writers are reaped before the map is read, so the lookups see its final state.
  for (pid_t child : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int service = 0; service < kServicesEach; ++service) {
      std::string name = "svc-" + std::to_string(writer) + "-" + std::to_string(service);
      EXPECT_EQ(Lookup(name.c_str()).second, "/share/DataVol1") << name;
    }
  }
  // One removal took the entry out; the other seven found it absent, which also counts as success.
  EXPECT_EQ(Lookup("Ravlo").first, 0);
  EXPECT_EQ(ListDirectory(state_.PathOf(kMapDirectory)), ".volume.map.lock\nvolume.map\n");
  // The environment belongs to the process, not the fixture, and would otherwise carry over to
  // later tests.
  unsetenv("QUAV_SIM_LOCK_WAIT_MS");
}

}  // namespace
