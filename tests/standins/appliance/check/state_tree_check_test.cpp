// The appliance's check of its state tree, on trees that scripts/prepare-state made and that each
// case then breaks (or arranges harmlessly) the way a careless setup or the account itself would.
#include "standins/appliance/check/state_tree_check.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <vector>

#include "tests/support/temporary_appliance.h"

namespace quav_sim {
namespace {

namespace fs = std::filesystem;
// The test looks the account up by the name "nobody" but gives entries away by these numbers. They
// must agree with the system's ids, or the cases would hand their entries to an account that the
// check was not asked about.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// One case is a change to a freshly prepared tree and the verdict expected after it. A case should
// break one rule only, since the refusal is compared with a single path.
struct TreeCase {
  std::string name;
  // Breaks or arranges the tree, given the directory that holds it and the state directory.
  std::function<void(const std::string& parent, const std::string& state)> arrange;
  // The path the refusal must name, relative to the state directory ("." for the state directory
  // itself, ".." for its parent); empty when the tree must be accepted.
  std::string refused;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TreeCase. Without it, a failure would print the struct's raw bytes in place of the case's name.
void PrintTo(const TreeCase& c, std::ostream* out) {
  *out << c.name;
}

// Holds plain copies of the ids, so they outlive the lookup buffer that DataAccount uses.
struct DataAccountIds {
  uid_t uid;
  gid_t gid;
};

// The sync service's data account, which scripts/prepare-state makes as root.
DataAccountIds DataAccount() {
  passwd entry{};
  passwd* found = nullptr;
  // getpwnam_r keeps the entry's strings in this buffer. Only the two numbers leave the function,
  // so nothing points into it afterwards.
  std::vector<char> buffer(16384);
  // A missing account is not an error to getpwnam_r: it returns 0 and leaves found null. Both
  // conditions are therefore needed before found is read.
  if (getpwnam_r("mvxdata", &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    throw std::runtime_error("there is no account mvxdata");
  }
  return {found->pw_uid, found->pw_gid};
}

// lchown changes a link itself and not its target. LinkOwnedByTheAccount relies on this: with
// chown, it would give the host's own /etc/shadow to nobody. A failure throws, so a case never
// goes on with a tree that was only half arranged.
void Chown(const std::string& path, uid_t uid, gid_t gid) {
  if (lchown(path.c_str(), uid, gid) != 0) throw std::runtime_error("lchown " + path);
}

// Sets the exact mode, whatever umask the file was created under. Unlike Chown it follows links,
// so call it only on real files and directories.
void Chmod(const std::string& path, mode_t mode) {
  if (chmod(path.c_str(), mode) != 0) throw std::runtime_error("chmod " + path);
}

class StateTreeCheckTest : public ::testing::TestWithParam<TreeCase> {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running. The appliance is built in the body, so
    // without root the preparing script is not run at all.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to the account";
  }
};

TEST_P(StateTreeCheckTest, NamesTheBreakingPath) {
  // Every case gets its own tree, so nothing that one case breaks can reach the next.
  TemporaryAppliance appliance{TemporaryAppliance::Contents::kPreparedByScript};
  const std::string& state = appliance.root();
  const std::string parent = fs::path(state).parent_path().string();
  // The change comes after the preparation and before the check; the tree is not prepared again in
  // between, which could undo it.
  GetParam().arrange(parent, state);
  const AccountIds account = LookUpAccountIds("nobody");
  const std::string& refused = GetParam().refused;
  // Accepting cases matter as much as refusals: they keep the check from growing so strict that it
  // stops a harmless setup.
  if (refused.empty()) {
    EXPECT_NO_THROW(CheckStateTree(state, account));
    return;
  }
  // Turns the case's short form into the full path that the message must hold: "etc/config"
  // becomes the state directory followed by "/etc/config", while "." and ".." stand for paths that
  // take no suffix.
  const std::string named = refused == "."    ? state
                            : refused == ".." ? parent
                                              : state + "/" + refused;
  try {
    CheckStateTree(state, account);
    // ADD_FAILURE records the failure without throwing, so the handler below does not run for a
    // tree that was wrongly accepted.
    ADD_FAILURE() << "accepted a tree that breaks the rule at " << named;
  } catch (const std::runtime_error& error) {
    const std::string message = error.what();
    // The " (" marks the end of the path. When etc/config is expected, a refusal of
    // etc/config/mvx.conf does not pass, because a slash follows the shared part there.
    EXPECT_NE(message.find(named + " ("), std::string::npos) << message;
    EXPECT_NE(message.find("; fix: "), std::string::npos) << message;
    // The message has to stay on a single line, with the cause and the fix together.
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, StateTreeCheckTest,
    ::testing::Values(TreeCase{"AsPrepared", [](const std::string&, const std::string&) {}, ""},
                      TreeCase{"AccountsDirectoryHoldsWhatTheAccountWrites",
                               [](const std::string&, const std::string& state) {
                                 // Owned by the account and writable by all, yet accepted, because
                                 // service_map is the directory where the account may write.
                                 const std::string file =
                                     state + "/etc/config/service_map/.volume.map.lock";
                                 std::ofstream(file).put('\n');
                                 Chown(file, kNobody, kNogroup);
                                 Chmod(file, 0666);
                               },
                               ""},
                      TreeCase{"MapTemporaryOfAKilledWriter",
                               [](const std::string&, const std::string& state) {
                                 // A temporary name with a random-looking ending is accepted here.
                                 // TemporaryLeftByTheAccount puts a similar file one directory
                                 // higher, in etc/config, and is refused.
                                 const std::string file =
                                     state + "/etc/config/service_map/.volume.map.Zx81Qa";
                                 std::ofstream(file).put('\n');
                                 Chown(file, kNobody, kNogroup);
                               },
                               ""},
                      TreeCase{"FaultArrangementsOfRoot",
                               [](const std::string&, const std::string& state) {
                                 fs::create_directories(state + "/sim/fail");
                                 std::ofstream(state + "/sim/fail/QUAVUISetMVX").put('\n');
                                 // The directory has to go first: an ofstream cannot open a
                                 // directory for writing, and it would fail without a word,
                                 // leaving the tree as prepared.
                                 fs::remove_all(state + "/etc/config/service_map");
                                 std::ofstream(state + "/etc/config/service_map").put('\n');
                               },
                               ""},
                      TreeCase{"GroupWritableForAGroupTheAccountIsNotIn",
                               [](const std::string&, const std::string& state) {
                                 // Group write alone is no reason to refuse; it depends on whether
                                 // the account is in the group.
                                 // PidDirectoryWritableByTheAccountsGroup is the refused
                                 // counterpart.
                                 Chmod(state + "/etc/config/mvx.conf", 0664);
                               },
                               ""},
                      TreeCase{"RsyncConfigurationOwnedByTheAccount",
                               [](const std::string&, const std::string& state) {
                                 // The mode stays as prepared, so ownership alone must be enough
                                 // for the refusal: an owner can change the mode at will.
                                 Chown(state + "/etc/rsyncd.conf", kNobody, kNogroup);
                               },
                               "etc/rsyncd.conf"},
                      TreeCase{"SyncConfigWritableByAll",
                               [](const std::string&, const std::string& state) {
                                 Chmod(state + "/etc/config/mvx.conf", 0666);
                               },
                               "etc/config/mvx.conf"},
                      TreeCase{"PidDirectoryWritableByTheAccountsGroup",
                               [](const std::string&, const std::string& state) {
                                 // Both steps are needed. The group must be the account's, and
                                 // 0775 must give that group write permission; the owner remains
                                 // root, so only the group can cause the refusal.
                                 Chown(state + "/var/run", 0, kNogroup);
                                 Chmod(state + "/var/run", 0775);
                               },
                               "var/run"},
                      TreeCase{"ConfigDirectoryOwnedByTheAccount",
                               [](const std::string&, const std::string& state) {
                                 // The files inside keep their owners, but whoever owns a
                                 // directory can rename or replace its entries. The refusal must
                                 // name the directory itself.
                                 Chown(state + "/etc/config", kNobody, kNogroup);
                               },
                               "etc/config"},
                      TreeCase{"TemporaryLeftByTheAccount",
                               [](const std::string&, const std::string& state) {
                                 const std::string file = state + "/etc/config/.mvx.conf.AbC123";
                                 std::ofstream(file).put('\n');
                                 Chown(file, kNobody, kNogroup);
                               },
                               "etc/config/.mvx.conf.AbC123"},
                      TreeCase{"LinkOwnedByTheAccount",
                               [](const std::string&, const std::string& state) {
                                 // The link is judged by its own owner and is not followed, so the
                                 // path in the refusal is the link's and not that of its target.
                                 fs::create_symlink("/etc/shadow", state + "/var/run/rsyncd.pid");
                                 Chown(state + "/var/run/rsyncd.pid", kNobody, kNogroup);
                               },
                               "var/run/rsyncd.pid"},
                      TreeCase{"RsyncModuleWritableByAll",
                               [](const std::string&, const std::string& state) {
                                 Chmod(state + "/etc/rsyncd.mvx.conf", 0666);
                               },
                               "etc/rsyncd.mvx.conf"},
                      TreeCase{"StandbysOfTheSwitch",
                               [](const std::string&, const std::string& state) {
                                 // Both standbys are accepted with mode 0600 and root as owner.
                                 // The next case loosens the mode of one of them to 0644 and is
                                 // refused, which shows that reading matters here and not only
                                 // writing.
                                 for (const char* standby : {"/etc/.rsyncd.mvx.conf.standby",
                                                             "/etc/config/.mvx.conf.standby"}) {
                                   std::ofstream(state + standby).put('\n');
                                   Chmod(state + standby, 0600);
                                 }
                               },
                               ""},
                      TreeCase{"ModuleStandbyReadableByAll",
                               [](const std::string&, const std::string& state) {
                                 const std::string file = state + "/etc/.rsyncd.mvx.conf.standby";
                                 std::ofstream(file).put('\n');
                                 Chmod(file, 0644);
                               },
                               "etc/.rsyncd.mvx.conf.standby"},
                      TreeCase{"RsyncSecretsReadableByAll",
                               [](const std::string&, const std::string& state) {
                                 // 0604 adds only the read bit for others, with no write
                                 // permission for anyone but the owner, so the refusal can rest on
                                 // reading alone.
                                 Chmod(state + "/etc/rsyncd.secrets", 0604);
                               },
                               "etc/rsyncd.secrets"},
                      TreeCase{"ClientPasswordReadableByTheAccountsGroup",
                               [](const std::string&, const std::string& state) {
                                 // The file is readable through its group instead of by everyone:
                                 // root stays the owner, and 0640 lets the account in only because
                                 // the group is now its own.
                                 Chown(state + "/etc/mvx.password", 0, kNogroup);
                                 Chmod(state + "/etc/mvx.password", 0640);
                               },
                               "etc/mvx.password"},
                      TreeCase{"RsyncLockFileOfTheAccount",
                               [](const std::string&, const std::string& state) {
                                 // A lock file of the account is accepted in service_map but not
                                 // in var/run: the directory decides, not the kind of file.
                                 const std::string file = state + "/var/run/rsyncd.lock";
                                 std::ofstream(file).put('\n');
                                 Chown(file, kNobody, kNogroup);
                               },
                               "var/run/rsyncd.lock"},
                      TreeCase{"VolumesOpenToTheAccount",
                               [](const std::string&, const std::string& state) {
                                 // 0755 gives the account no write permission. It is refused all
                                 // the same, as the account must not even be able to enter the
                                 // volumes.
                                 Chmod(state + "/share", 0755);
                               },
                               "share"},
                      TreeCase{"VolumeOfTheAccount",
                               [](const std::string&, const std::string& state) {
                                 Chown(state + "/share/DataVol1", kNobody, kNogroup);
                               },
                               "share/DataVol1"},
                      TreeCase{"VolumeReplacedByALink",
                               [](const std::string&, const std::string& state) {
                                 // create_symlink throws if the name exists, so the volume is
                                 // removed first. The new link belongs to root, which leaves its
                                 // being a link as the reason for refusal, not its owner.
                                 fs::remove_all(state + "/share/USBDisk1");
                                 fs::create_symlink("/etc", state + "/share/USBDisk1");
                               },
                               "share/USBDisk1"},
                      // The transfers' chroot: what the daemon reads there after chrooting must
                      // be beyond what clients push.
                      TreeCase{"VolumeOfTheDataAccount",
                               [](const std::string&, const std::string& state) {
                                 // CheckStateTree is passed only nobody's ids, so it has to find
                                 // the data account by itself to refuse this owner.
                                 const DataAccountIds data = DataAccount();
                                 Chown(state + "/share/DataVol1", data.uid, data.gid);
                               },
                               "share/DataVol1"},
                      TreeCase{"EntryOfTheDataAccountBesideTheSyncFolder",
                               [](const std::string&, const std::string& state) {
                                 const DataAccountIds data = DataAccount();
                                 // The new directory lies in the volume next to mvx, not inside
                                 // it. Only mvx itself may hold entries of the data account.
                                 fs::create_directory(state + "/share/DataVol1/etc");
                                 Chown(state + "/share/DataVol1/etc", data.uid, data.gid);
                               },
                               "share/DataVol1/etc"},
                      TreeCase{"SyncFolderReplacedByAFile",
                               [](const std::string&, const std::string& state) {
                                 // The folder is removed first so that a plain file can take its
                                 // name. Root owns that file, so the refusal comes from its type.
                                 fs::remove_all(state + "/share/DataVol1/mvx");
                                 std::ofstream(state + "/share/DataVol1/mvx").put('\n');
                               },
                               "share/DataVol1/mvx"},
                      // What clients send is theirs: the check neither judges nor enters it.
                      TreeCase{"ClientsTreesWithAnyModes",
                               [](const std::string&, const std::string& state) {
                                 // Below mvx the case gathers what would be refused elsewhere:
                                 // modes open to all, a file of the account, a directory with mode
                                 // 0 and a link to /etc/shadow. A check that descended into the
                                 // folder would trip over one of them.
                                 const std::string volume = state + "/share/DataVol1/mvx";
                                 Chmod(volume, 0777);
                                 fs::create_directories(volume + "/open/closed");
                                 Chmod(volume + "/open", 0777);
                                 std::ofstream(volume + "/open/anyone").put('\n');
                                 Chmod(volume + "/open/anyone", 0666);
                                 Chown(volume + "/open/anyone", kNobody, kNogroup);
                                 Chmod(volume + "/open/closed", 0);
                                 fs::create_symlink("/etc/shadow", volume + "/open/link");
                               },
                               ""},
                      TreeCase{
                          "StateDirectoryWritableByAll",
                          [](const std::string&, const std::string& state) { Chmod(state, 0777); },
                          "."},
                      TreeCase{"BehindAPrivateDirectory",
                               [](const std::string& parent, const std::string&) {
                                 // With 0700 on the parent, the account cannot pass through to the
                                 // state directory, however correct the tree below is. The refusal
                                 // therefore names the parent.
                                 Chmod(parent, 0700);
                               },
                               ".."},
                      TreeCase{"InADirectoryOfTheAccount",
                               [](const std::string& parent, const std::string&) {
                                 // The owner of the parent could rename the state directory and
                                 // put another in its place, even though everything inside belongs
                                 // to root.
                                 Chown(parent, kNobody, kNogroup);
                               },
                               ".."},
                      TreeCase{"InAWorldWritableDirectory",
                               [](const std::string& parent, const std::string&) {
                                 Chmod(parent, 0777);
                               },
                               ".."},
                      TreeCase{"InAWorldWritableStickyDirectory",
                               [](const std::string& parent, const std::string&) {
                                 // The same write bits as in the case before, plus the sticky bit,
                                 // as on /tmp. With it, only an entry's owner, the directory's
                                 // owner or root can rename or remove the entry, so the state
                                 // directory stays in place and the tree is accepted.
                                 Chmod(parent, 01777);
                               },
                               ""}),
    [](const ::testing::TestParamInfo<TreeCase>& case_info) { return case_info.param.name; });

}  // namespace
}  // namespace quav_sim
