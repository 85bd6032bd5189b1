// The unprivileged account against the state tree as scripts/prepare-state leaves it for the main
// job: run with the account's ids in a child process, each known way of steering root through a
// file root reads or writes is refused, and the tree is left exactly as it was; the account's own
// directory, the service map's, takes its writes.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/quavsdk.h"
#include "platform/quavservice.h"
#include "tests/support/temporary_appliance.h"

namespace {

namespace fs = std::filesystem;
constexpr uid_t kAccount = 65534;  // nobody
constexpr gid_t kAccountGroup = 65534;

// One system call of an attack, run in the state directory as the account; true when it worked.
using Attempt = std::function<bool()>;

Attempt Append(const char* path, const char* text) {
  return [=] {
    int fd = open(path, O_WRONLY | O_APPEND | O_NOFOLLOW);
    if (fd < 0) return false;
    bool wrote = write(fd, text, strlen(text)) >= 0;
    close(fd);
    return wrote;
  };
}
// Opening is the attack: a file's bytes, or a directory's listing.
Attempt Read(const char* path) {
  return [=] {
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    char byte = 0;
    bool read_it = read(fd, &byte, 1) >= 0 || errno == EISDIR;
    close(fd);
    return read_it;
  };
}
Attempt Create(const char* path) {
  return [=] {
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return false;
    close(fd);
    return true;
  };
}
Attempt Link(const char* target, const char* path) {
  return [=] { return symlink(target, path) == 0; };
}
Attempt Remove(const char* path) {
  return [=] { return unlink(path) == 0 || rmdir(path) == 0; };
}
Attempt Rename(const char* from, const char* to) {
  return [=] { return rename(from, to) == 0; };
}
Attempt ChangeMode(const char* path) {
  return [=] { return chmod(path, 0777) == 0; };
}

// Runs the attempts in a child that has taken up the account's ids for good, in directory; returns
// how many of them worked, or -1 when the child could not be set up.
int AttemptsThatWork(const std::string& directory, const std::vector<Attempt>& attempts) {
  (void)fflush(nullptr);  // nothing buffered is written twice, by parent and child
  pid_t child = fork();
  if (child == 0) {
    if (chdir(directory.c_str()) != 0 || setgroups(1, &kAccountGroup) != 0 ||
        setresgid(kAccountGroup, kAccountGroup, kAccountGroup) != 0 ||
        setresuid(kAccount, kAccount, kAccount) != 0) {
      _exit(255);
    }
    int worked = 0;
    for (const Attempt& attempt : attempts) worked += attempt() ? 1 : 0;
    _exit(worked);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255) {
    return -1;
  }
  return WEXITSTATUS(status);
}

// Every entry of the tree outside the account's directory, with its owner, mode and contents.
std::string Snapshot(const std::string& root) {
  std::ostringstream listing;
  fs::recursive_directory_iterator walk(root);
  for (auto entry = fs::begin(walk); entry != fs::end(walk); ++entry) {
    const std::string path = entry->path().string();
    if (path == root + "/etc/config/service_map") {
      entry.disable_recursion_pending();
      continue;
    }
    struct stat info {};
    lstat(path.c_str(), &info);
    listing << path << " " << info.st_uid << ":" << info.st_gid << " " << std::oct << info.st_mode
            << std::dec << "\n";
    if (S_ISREG(info.st_mode)) listing << std::ifstream(path).rdbuf() << "\n";
  }
  return listing.str();
}

struct AttackCase {
  std::string name;
  std::vector<Attempt> attempts;
};

void PrintTo(const AttackCase& c, std::ostream* out) {
  *out << c.name;
}

class AccountAttackTest : public ::testing::TestWithParam<AttackCase> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to take up the account's ids";
    // What the main job adds as root: the rsync daemon's pid file, log and lock file, the
    // switch's lock and the standbys it makes when it switches on.
    state_.MarkRsyncDaemonAlive();
    state_.Write("var/log/rsyncd.log", "started\n");
    state_.Write("var/run/rsyncd.lock", "");
    ASSERT_EQ(chmod((state_.root() + "/var/run/rsyncd.lock").c_str(), 0600), 0);
    ASSERT_EQ(QUAVUISetMVX(1, 0, 0), 0);
    ASSERT_EQ(QUAVUISetMVX(0, 0, 0), 0);
  }
  TemporaryAppliance state_{TemporaryAppliance::Contents::kPreparedByScript};
};

TEST_P(AccountAttackTest, ChangesNothing) {
  const std::string before = Snapshot(state_.root());
  EXPECT_EQ(AttemptsThatWork(state_.root(), GetParam().attempts), 0);
  EXPECT_EQ(Snapshot(state_.root()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Reproducers, AccountAttackTest,
    ::testing::Values(
        // The rsync daemon runs as root and reads its configuration on every connection.
        AttackCase{"AddARootModuleToTheRsyncConfiguration",
                   {Append("etc/rsyncd.conf", "[x]\npath = /root\nread only = no\nuid = root\n"),
                    Remove("etc/rsyncd.conf"), Create("etc/rsyncd.conf.new"),
                    Rename("etc", "etc.old"), ChangeMode("etc/rsyncd.conf")}},
        // The switch runs as root in etc/config.
        AttackCase{"SwapTheSwitchsDirectoryForALink",
                   {Rename("etc/config", "etc/config.old"), Link("/tmp", "etc/config.new"),
                    Remove("etc/config/mvx.conf"), Append("etc/config/mvx.conf", "enabled=1\n"),
                    ChangeMode("etc/config")}},
        AttackCase{"PlantALinkAtTheSwitchsLock",
                   {Remove("etc/config/.mvx.conf.lock"),
                    Link("/etc/created-by-root", "etc/config/.mvx.conf.lock2"),
                    Rename("etc/config/.mvx.conf.lock", "etc/config/x")}},
        AttackCase{"PlantTheSwitchsTemporaryFile",
                   {Create("etc/config/.mvx.conf.AAAAAA"),
                    Link("/etc/passwd", "etc/config/.mvx.conf.BBBBBB")}},
        // run-appliance and the liveness check rely on the pid file the daemon wrote.
        AttackCase{"ForgeTheRsyncPidFile",
                   {Append("var/run/rsyncd.pid", "1\n"), Remove("var/run/rsyncd.pid"),
                    Create("var/run/rsyncd.pid.new"), Rename("var/run", "var/run.old"),
                    ChangeMode("var/run/rsyncd.pid")}},
        AttackCase{"LinkTheRsyncLogElsewhere",
                   {Remove("var/log/rsyncd.log"), Link("/etc/shadow", "var/log/x"),
                    Append("var/log/rsyncd.log", "forged\n")}},
        // The daemon includes the module the switch writes, at each connection.
        AttackCase{"OfferARootModuleThroughTheSwitchsFile",
                   {Append("etc/rsyncd.mvx.conf", "[x]\npath = /\nread only = no\nuid = root\n"),
                    Remove("etc/rsyncd.mvx.conf"), Create("etc/.rsyncd.mvx.conf.AAAAAA"),
                    Link("/etc/passwd", "etc/.rsyncd.mvx.conf.BBBBBB"),
                    ChangeMode("etc/rsyncd.mvx.conf")}},
        // Switching off renames the standbys over both files.
        AttackCase{"SpoilTheSwitchsStandbys",
                   {Append("etc/.rsyncd.mvx.conf.standby", "[x]\npath = /\nuid = root\n"),
                    Remove("etc/.rsyncd.mvx.conf.standby"),
                    Link("/etc/passwd", "etc/..rsyncd.mvx.conf.standby.AAAAAA"),
                    ChangeMode("etc/.rsyncd.mvx.conf.standby"),
                    Append("etc/config/.mvx.conf.standby", "enabled=1\n"),
                    Remove("etc/config/.mvx.conf.standby")}},
        AttackCase{"ReadTheSyncPassword",
                   {Read("etc/rsyncd.secrets"), Read("etc/mvx.password"),
                    Rename("etc/rsyncd.secrets", "etc/rsyncd.secrets.old"),
                    ChangeMode("etc/mvx.password")}},
        // The trees clients send: out of the account's reach, and the daemon chroots into them.
        AttackCase{"ReachIntoTheVolumes",
                   {Read("share/DataVol1"), Create("share/DataVol1/planted"),
                    Link("/", "share/Root"), Rename("share/DataVol1", "share/Other"),
                    Remove("share/USBDisk1"), ChangeMode("share")}},
        // Holding the daemon's connection slots would refuse every client.
        AttackCase{"HoldTheRsyncConnectionSlots",
                   {Read("var/run/rsyncd.lock"), Remove("var/run/rsyncd.lock"),
                    Create("var/run/rsyncd.lock.new")}},
        AttackCase{
            "ReplaceTheWholeTree",
            {Rename("etc", "etc.old"), Rename("var", "var.old"), Create("sim"), ChangeMode(".")}}),
    [](const ::testing::TestParamInfo<AttackCase>& case_info) { return case_info.param.name; });

TEST_F(AccountAttackTest, TheMapDirectoryTakesTheAccountsWrites) {
  const std::string map = state_.root() + "/etc/config/service_map";
  EXPECT_EQ(AttemptsThatWork(
                map, {Create(".volume.map.AAAAAA"), Rename(".volume.map.AAAAAA", "volume.map.new"),
                      Remove("volume.map.new"), Append("volume.map", "")}),
            4);
  int registered = AttemptsThatWork(map, {[] {
                                      VolumePathInfo info{};
                                      return VolumePathParseEx("/share/DataVol1", &info) == 0 &&
                                             QUAVServiceVolumeRegister("mvx", &info, 0) == 0;
                                    }});
  EXPECT_EQ(registered, 1);
  EXPECT_EQ(state_.ValueOf("etc/config/service_map/volume.map", "mvx"), "DataVol1");
}

}  // namespace
