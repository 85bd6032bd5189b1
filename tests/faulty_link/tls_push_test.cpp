// Pushes through the appliance's TLS way in, with Debian's rsync-ssl as run-appliance prints it:
// the push lands and is syncing while it runs, and nothing of it shows on the link; a server with
// another key is refused; the daemon's allow list judges the client's own address, which no local
// process can claim; the client limit counts it; and a partitioned session is let go once nothing
// has passed for the bound.
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/faulty_link/faulty_link_test.h"
#include "tests/faulty_link/link_capture.h"
#include "tests/faulty_link/link_network.h"
#include "tests/rsync_push/source_tree.h"
#include "tests/support/child_process.h"
#include "tests/support/file_text.h"

namespace {

// Text that the capture looks for: were it in the clear, it would be found.
constexpr char kLetter[] = "a letter that no one on the link may read: 7f3a-quav-sync-marker\n";

class TlsPushTest : public FaultyLinkTest {
 protected:
  // The server's certificate, copied as a client copies it from the banner's path.
  std::string Pinned() {
    pin_.Write("cert.pem", FileText(appliance_->state().root() + "/etc/tls/cert.pem"));
    return pin_.root() + "/cert.pem";
  }

  std::unique_ptr<ClientPush> StartTlsPush(const ClientHost& client, const SourceTree& source,
                                           const std::vector<std::string>& rsyncOptions = {},
                                           bool held = false) {
    ClientPush::Options options{rsyncOptions, held, Pinned()};
    return StartPush(client, source.root(), options);
  }

  std::string Landed(const std::string& name) const {
    return FileText(appliance_->Volume() + "/" + name);
  }

  std::string DaemonLog() const {
    return FileText(appliance_->state().root() + "/var/log/rsyncd.log");
  }

  // Whether a line of the daemon's log says what, of the client at that address (any, when empty).
  bool DaemonLogSays(const std::string& what, const std::string& address) const {
    std::istringstream lines(DaemonLog());
    std::string line;
    while (std::getline(lines, line)) {
      if (line.find(what) != std::string::npos &&
          (address.empty() || line.find("(" + address + ")") != std::string::npos ||
           line.find("[" + address + "]") != std::string::npos)) {
        return true;
      }
    }
    return false;
  }

  SourceTree pin_;
};

TEST_F(TlsPushTest, AnEncryptedPushLandsIsSyncingWhileItRunsAndShowsNothingOnTheLink) {
  SourceTree source;
  source.Write("letter.txt", kLetter);
  LinkCapture capture(kApplianceBridge);
  auto push = StartTlsPush(*client_, source, {}, /*held=*/true);
  ASSERT_TRUE(push->held()) << push->output();
  EXPECT_EQ(appliance_->Status(), "syncing");
  push->Release({"letter.txt"});
  ASSERT_EQ(push->Wait(), 0) << push->output();
  const std::string wire = capture.Stop();

  EXPECT_EQ(DifferenceBetween(source.root() + "/letter.txt", appliance_->Volume() + "/letter.txt"),
            "");
  EXPECT_GT(wire.size(), sizeof(kLetter));
  EXPECT_EQ(wire.find("7f3a-quav-sync-marker"), std::string::npos);
  EXPECT_EQ(wire.find("@RSYNCD:"), std::string::npos);
  EXPECT_FALSE(HoldsLoginLine(wire, "mvx"));
  // The daemon's log names the client by its own address.
  EXPECT_TRUE(DaemonLogSays("recv ", ClientAddress(1))) << DaemonLog();
  ASSERT_TRUE(appliance_->daemon().WaitUntilNoConnection());
  EXPECT_EQ(appliance_->Status(), "idle");
}

// The capture sees what a plain push leaves in the clear, so the test above can see it too.
TEST_F(TlsPushTest, APlainPushShowsItsContentsAndLoginOnTheLink) {
  SourceTree source;
  source.Write("letter.txt", kLetter);
  LinkCapture capture(kApplianceBridge);
  auto push = StartPush(*client_, source.root());
  ASSERT_EQ(push->Wait(), 0) << push->output();
  const std::string wire = capture.Stop();
  EXPECT_NE(wire.find("7f3a-quav-sync-marker"), std::string::npos);
  EXPECT_TRUE(HoldsLoginLine(wire, "mvx"));
}

TEST_F(TlsPushTest, AServerWithAnotherKeyIsRefusedByThePinnedCommand) {
  // A certificate for the same address, of another key: what a server in the middle would show.
  SourceTree other;
  const CapturedRun made = RunCapturingOutput(
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
       "-keyout", other.root() + "/key.pem", "-out", other.root() + "/cert.pem", "-days", "1",
       "-subj", "/CN=mvx sync server", "-addext",
       std::string("subjectAltName=IP:") + kApplianceAddress + ",DNS:" + kApplianceAddress});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  SourceTree source;
  source.Write("letter.txt", kLetter);
  auto push = StartPush(*client_, source.root(), {{}, false, other.root() + "/cert.pem"});
  EXPECT_NE(push->Wait(), 0) << push->output();
  struct stat info {};
  EXPECT_NE(stat((appliance_->Volume() + "/letter.txt").c_str(), &info), 0);
}

// The allow list names the first client host alone.
class TlsAllowListTest : public TlsPushTest {
 protected:
  Appliance::Options ApplianceOptions() const override {
    Appliance::Options options;
    options.prepareOptions = {"--rsync-allow", ClientAddress(1)};
    return options;
  }
};

TEST_F(TlsAllowListTest, AnAllowedAddressIsAdmittedAndAnotherRefused) {
  SourceTree source;
  source.Write("letter.txt", kLetter);
  auto allowed = StartTlsPush(*client_, source);
  EXPECT_EQ(allowed->Wait(), 0) << allowed->output();
  EXPECT_EQ(Landed("letter.txt"), kLetter);

  SourceTree refusedSource;
  refusedSource.Write("refused.txt", "from elsewhere\n");
  auto refused = StartTlsPush(AddClient(), refusedSource);
  EXPECT_NE(refused->Wait(), 0) << refused->output();
  EXPECT_EQ(Landed("refused.txt"), "");
  EXPECT_TRUE(DaemonLogSays("rsync denied on module mvx from ", ClientAddress(2))) << DaemonLog();
}

TEST_F(TlsAllowListTest, ALocalProcessCannotClaimAnAllowedAddress) {
  SourceTree source;
  source.Write("letter.txt", kLetter);
  chmod(source.root().c_str(), 0755);
  chmod((source.root() + "/letter.txt").c_str(), 0644);
  const std::string state = appliance_->state().root();
  const std::string password = FileText(state + "/etc/mvx.password");
  const std::vector<std::string> asNobody{"setpriv",
                                          "--reuid=nobody",
                                          "--regid=nogroup",
                                          "--clear-groups",
                                          "env",
                                          "RSYNC_PASSWORD=" + password};

  // Through the TLS way in from the appliance itself: judged by the address it comes from.
  std::vector<std::string> command = asNobody;
  command.insert(
      command.end(),
      {"RSYNC_SSL_TYPE=stunnel", "RSYNC_SSL_CA_CERT=" + state + "/etc/tls/cert.pem", "rsync-ssl",
       "-a", source.root() + "/", std::string("rsync://mvx@") + kApplianceAddress + ":8874/mvx/"});
  const CapturedRun throughTls = RunCapturingOutput(command);
  EXPECT_NE(throughTls.exit_code, 0) << throughTls.output;
  EXPECT_TRUE(DaemonLogSays("rsync denied on module mvx from ", kApplianceAddress)) << DaemonLog();

  // The session program itself, told the allowed address as stunnel would tell it.
  command = asNobody;
  command.insert(command.end(),
                 {"REMOTE_HOST=" + ClientAddress(1), "rsync", "-a", "-e",
                  state + "/etc/rsyncd-tls-session", source.root() + "/", "mvx@appliance::mvx/"});
  const CapturedRun direct = RunCapturingOutput(command);
  EXPECT_NE(direct.exit_code, 0) << direct.output;
  EXPECT_EQ(Landed("letter.txt"), "");
}

// One source client at a time: a TLS session holds its slot as a plain one does.
class TlsSingleClientTest : public TlsPushTest {
 protected:
  Appliance::Options ApplianceOptions() const override {
    Appliance::Options options;
    options.prepareOptions = {"--single-client"};
    return options;
  }
};

TEST_F(TlsSingleClientTest, ASecondClientIsRefusedWhileOneTransfers) {
  SourceTree source;
  source.Write("letter.txt", kLetter);
  auto held = StartTlsPush(*client_, source, {}, /*held=*/true);
  ASSERT_TRUE(held->held()) << held->output();
  SourceTree second;
  second.Write("second.txt", "second\n");
  auto refused = StartTlsPush(AddClient(), second);
  // rsync's "requested action not supported"; the daemon's words are in its log, since a session
  // over TLS has no channel for its errors but the transfer's own.
  EXPECT_EQ(refused->Wait(), 4) << refused->output();
  EXPECT_TRUE(DaemonLogSays("max connections (1) reached", "")) << DaemonLog();
  held->Release({"letter.txt"});
  EXPECT_EQ(held->Wait(), 0) << held->output();
  EXPECT_EQ(Landed("letter.txt"), kLetter);
  EXPECT_EQ(Landed("second.txt"), "");
}

class TlsGoneClientTest : public TlsPushTest {
 protected:
  Appliance::Options ApplianceOptions() const override {
    Appliance::Options options;
    options.clientSilenceSeconds = 2;
    return options;
  }
};

TEST_F(TlsGoneClientTest, APartitionedEncryptedPushIsLetGoAndTheNextClientGetsIn) {
  SourceTree source;
  source.WriteRandom("file.bin", 3, 21);
  client_->link().SetDelay(5, 1);
  auto cut = StartTlsPush(*client_, source, {"--partial-dir=.rsync-partial", "--bwlimit=400"});
  ASSERT_TRUE(WaitForArrival(appliance_->Volume(), "file.bin", 256 << 10)) << cut->output();
  client_->link().StartPartition();
  ASSERT_TRUE(appliance_->daemon().WaitUntilNoConnection());
  EXPECT_EQ(appliance_->Status(), "idle");

  SourceTree note;
  note.Write("note.txt", "next\n");
  auto next = StartTlsPush(AddClient(), note);
  EXPECT_EQ(next->Wait(), 0) << next->output();
  client_->link().Heal();
  cut->Kill();
}

}  // namespace
