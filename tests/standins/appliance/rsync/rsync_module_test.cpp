// The sync service's module in the rsync daemon's configuration syntax: the one place that writes
// its text out, and the paths it refuses to carry.
#include "standins/appliance/rsync/rsync_module.h"

#include <errno.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Each test starts from a module whose four paths lie below one state directory, renders it, and
// checks the text or the refusal. Since the state directory is the only variable part, one odd
// prefix puts the same characters into all four paths at once. Accepted modules are compared with
// literal text, refused ones by a false return together with errno.
quav_sim::RsyncModule Module(const std::string& state) {
  quav_sim::RsyncModule module;
  module.volumeDirectory = state + "/share/DataVol1";
  module.secretsFile = state + "/etc/rsyncd.secrets";
  module.admission = state + "/etc/rsyncd-admit";
  module.lockFile = state + "/var/run/rsyncd.lock";
  module.clients = 8;
  return module;
}

TEST(RsyncModuleTest, ChrootsIntoTheVolumeAndServesItsSyncFolderToAdmittedClients) {
  std::string text;
  ASSERT_TRUE(quav_sim::RenderRsyncModule(Module("/s"), &text));
  // The whole text is compared, so a changed option, order or tab fails here. The "/./" in path
  // splits it for the chroot: the daemon changes root to /s/share/DataVol1 and serves /mvx inside
  // it.
  EXPECT_EQ(text,
            "# The sync server is on: the appliance's switch wrote this module.\n"
            "[mvx]\n"
            "\tpath = /s/share/DataVol1/./mvx\n"
            "\tread only = no\n"
            "\tlist = no\n"
            "\tuse chroot = yes\n"
            "\tmunge symlinks = yes\n"
            "\tincoming chmod = Du+rwx\n"
            "\trefuse options = partial inplace append\n"
            "\tuid = mvxdata\n"
            "\tgid = mvxdata\n"
            "\tmax connections = 1000000\n"
            "\tpre-xfer exec = '/s/etc/rsyncd-admit' '/s/var/run/rsyncd.lock' 8\n"
            "\tauth users = mvx\n"
            "\tsecrets file = /s/etc/rsyncd.secrets\n"
            "\tstrict modes = yes\n");
}

TEST(RsyncModuleTest, QuotesTheAdmissionCommandForTheShell) {
  std::string text;
  ASSERT_TRUE(quav_sim::RenderRsyncModule(Module("/it's here"), &text));
  // A single quote cannot stand inside single quotes, so each one closes the quoting, adds an
  // escaped quote and opens it again: /it's becomes '/it'\''s.
  EXPECT_NE(text.find("\tpre-xfer exec = '/it'\\''s here/etc/rsyncd-admit' "
                      "'/it'\\''s here/var/run/rsyncd.lock' 8\n"),
            std::string::npos)
      << text;
}

TEST(RsyncModuleTest, RefusesPathsTheConfigurationCannotCarry) {
  std::vector<quav_sim::RsyncModule> refused;
  refused.reserve(4);
  for (const std::string& state :
       {std::string("/with%HOME%"), std::string("/new\nline"), std::string("relative")}) {
    refused.push_back(Module(state));
  }
  refused.push_back(Module("/s"));
  refused.back().volumeDirectory += " ";  // the daemon would trim it
  for (const quav_sim::RsyncModule& module : refused) {
    SCOPED_TRACE(module.volumeDirectory);
    std::string text;
    // Cleared for each module, so that EINVAL cannot be left over from the one before.
    errno = 0;
    EXPECT_FALSE(quav_sim::RenderRsyncModule(module, &text));
    EXPECT_EQ(errno, EINVAL);
  }
}

TEST(RsyncModuleTest, WithdrawnIsEmptySoItNeedsNoRoom) {
  EXPECT_EQ(quav_sim::RenderWithdrawnRsyncModule(), "");
}

}  // namespace
