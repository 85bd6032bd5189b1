// Running the rsync client in a client host's namespace against the appliance's daemon.
#include "tests/faulty_link/client_push.h"

#include <signal.h>

#include "tests/faulty_link/appliance_daemon.h"
#include "tests/faulty_link/client_host.h"
#include "tests/faulty_link/link_network.h"
#include "tests/rsync_push/connection_slots.h"
#include "tests/support/child_process.h"

ClientPush::ClientPush(const ClientHost& client, const std::string& stateRoot,
                       const std::string& source, const Options& options) {
  const bool tls = !options.tlsCertificate.empty();
  std::vector<std::string> argv;
  if (tls)
    argv = {"env", "RSYNC_SSL_TYPE=stunnel", "RSYNC_SSL_CA_CERT=" + options.tlsCertificate,
            "rsync-ssl"};
  else
    argv = {"rsync"};
  argv.insert(argv.end(), {"-av", "--stats"});
  argv.insert(argv.end(), options.rsyncOptions.begin(), options.rsyncOptions.end());
  if (options.held) argv.push_back("--files-from=-");
  argv.push_back("--password-file=" + stateRoot + "/etc/mvx.password");
  argv.push_back(source + "/");
  argv.push_back("rsync://mvx@" + std::string(kApplianceAddress) + ":" +
                 std::to_string(tls ? ApplianceDaemon::kTlsPort : ApplianceDaemon::kPort) +
                 "/mvx/");
  SpawnedProgram::Options spawn;
  if (options.held) spawn.input = SpawnedProgram::kPipe;
  const std::string lockFile = stateRoot + "/var/run/rsyncd.lock";
  const int admittedBefore = AdmittedCount(lockFile);
  client_ = std::make_unique<SpawnedProgram>(client.Command(argv), spawn);
  if (options.held) {
    // The client prints this once the daemon has answered its protocol setup, which the daemon's
    // connection process sends from inside the module, after the client authenticated; the
    // daemon decides the admission beside the file list, which its slot shows.
    held_ = client_->WaitForOutput("building file list") &&
            WaitUntilAdmitted(lockFile, admittedBefore + 1);
  }
}

ClientPush::~ClientPush() = default;

pid_t ClientPush::pid() const {
  return client_->pid();
}

void ClientPush::Pause() const {
  client_->Kill(SIGSTOP);
}

void ClientPush::Resume() const {
  client_->Kill(SIGCONT);
}

void ClientPush::Release(const std::vector<std::string>& names) {
  for (const std::string& name : names) client_->WriteInput(name + "\n");
  client_->CloseInput();
}

bool ClientPush::WaitForOutput(const std::string& text) {
  return client_->WaitForOutput(text);
}

int ClientPush::Wait() {
  return client_->Wait();
}

void ClientPush::Kill() {
  client_->Kill(SIGKILL);
  client_->Wait();
}

const std::string& ClientPush::output() const {
  return client_->output();
}

long long ClientPush::StatsFigure(const std::string& name) const {
  const std::string& text = client_->output();
  const size_t at = text.find("\n" + name + ": ");
  if (at == std::string::npos) return -1;
  long long figure = 0;
  for (size_t i = at + name.size() + 3; i < text.size() && text[i] != '\n'; ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      figure = figure * 10 + (text[i] - '0');
    } else if (text[i] != ',') {
      break;  // " bytes", or the end of the number
    }
  }
  return figure;
}
