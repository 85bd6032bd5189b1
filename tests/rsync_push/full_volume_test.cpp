// A push that fills the volume: the client gets the daemon's error, and the web API and the
// appliance's own files carry on untouched (they live elsewhere than the volume).
#include <sys/mount.h>

#include <string>
#include <utility>

#include "tests/rsync_push/rsync_client.h"
#include "tests/rsync_push/rsync_test.h"
#include "tests/rsync_push/source_tree.h"

namespace {

class FullVolumeTest : public RsyncTest {};

// Unmounts the volume's file system at the end of the test, before the fixture removes the state:
// a mount point in the way stops that removal and leaves the whole state behind.
class MountedUntilEnd {
 public:
  explicit MountedUntilEnd(std::string path) : path_(std::move(path)) {}
  ~MountedUntilEnd() { umount2(path_.c_str(), MNT_DETACH); }
  MountedUntilEnd(const MountedUntilEnd&) = delete;
  MountedUntilEnd& operator=(const MountedUntilEnd&) = delete;

 private:
  std::string path_;
};

TEST_F(FullVolumeTest, TheClientGetsAnErrorAndTheApplianceCarriesOn) {
  // A 1 MiB volume of the data account's, seen by this test's processes alone.
  const AccountIds data_account = DataAccount();
  const std::string options = "size=1m,mode=0755,uid=" + std::to_string(data_account.uid) +
                              ",gid=" + std::to_string(data_account.gid);
  ASSERT_EQ(mount("tmpfs", target_->Volume().c_str(), "tmpfs", 0, options.c_str()), 0);
  const MountedUntilEnd mounted(target_->Volume());
  const std::string config = target_->state().Read("etc/config/mvx.conf");
  const std::string module = target_->state().Read("etc/rsyncd.mvx.conf");

  SourceTree source;
  source.WriteLarge("too large.bin", 4);
  PushResult push = Push(target_->state().root(), source.root());
  EXPECT_NE(push.code, 0);
  EXPECT_NE(push.output.find("No space left on device"), std::string::npos) << push.output;

  ASSERT_TRUE(target_->daemon().WaitUntilNoConnection());
  EXPECT_EQ(target_->Status(), "idle");
  EXPECT_EQ(target_->state().Read("etc/config/mvx.conf"), config);
  EXPECT_EQ(target_->state().Read("etc/rsyncd.mvx.conf"), module);
  EXPECT_TRUE(target_->Switch(false));
  EXPECT_TRUE(target_->Switch(true));
  EXPECT_EQ(target_->state().Read("etc/rsyncd.mvx.conf"), module);

  SourceTree small;
  small.Write("small.txt", "fits\n");
  PushResult fits = Push(target_->state().root(), small.root());
  EXPECT_EQ(fits.code, 0) << fits.output;
}

}  // namespace
