// The fixture of the faulty-link tests: each test in namespaces of its own, with the appliance
// (state, host, rsync daemon on its link address, the sync server on) in the test process's own and
// one client host joined to it by a faulty link; a test adds further client hosts, each on a link
// of its own, with AddClient(). Everything goes with the fixture, in the order it came.
#pragma once

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/faulty_link/appliance.h"
#include "tests/faulty_link/client_host.h"
#include "tests/faulty_link/client_push.h"
#include "tests/faulty_link/missing_program.h"
#include "tests/rsync_push/private_namespaces.h"

class FaultyLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "needs root: it makes namespaces and devices, and the daemon chroots";
    }
    const std::string missing =
        FirstMissingProgram({"ip", "bridge", "nft", "vde_switch", "wirefilter", "ethtool",
                             "nsenter", "setpriv", "unshare", "rsync"});
    if (!missing.empty()) {
      GTEST_SKIP() << missing << " is not installed (scripts/install-deps installs it)";
    }
    EnterPrivateNamespaces();
    appliance_ = std::make_unique<Appliance>(ApplianceOptions());
    client_ = &AddClient();
  }

  // What a fixture derived from this one prepares the appliance with.
  virtual Appliance::Options ApplianceOptions() const { return {}; }

  // A further client host, on a link of its own with the default delay and no loss.
  ClientHost& AddClient() {
    clients_.push_back(std::make_unique<ClientHost>(static_cast<int>(clients_.size()) + 1));
    return *clients_.back();
  }

  // Starts a push of source's contents from that client host.
  std::unique_ptr<ClientPush> StartPush(const ClientHost& client, const std::string& source,
                                        const ClientPush::Options& options = {}) {
    return std::make_unique<ClientPush>(client, appliance_->state().root(), source, options);
  }

  std::unique_ptr<Appliance> appliance_;
  std::vector<std::unique_ptr<ClientHost>> clients_;  // after the appliance, so they end first
  ClientHost* client_ = nullptr;                      // the first
};
