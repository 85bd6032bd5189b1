// The fixture of the push tests: each test in namespaces of its own, with its own state, host and
// rsync daemon, the sync server on.
#pragma once

#include <unistd.h>

#include <memory>

#include <gtest/gtest.h>

#include "tests/rsync_push/private_namespaces.h"
#include "tests/rsync_push/sync_target.h"

class RsyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the daemon chroots and takes the data account's ids";
    EnterPrivateNamespaces();
    target_ = std::make_unique<SyncTarget>();
  }

  std::unique_ptr<SyncTarget> target_;
};
