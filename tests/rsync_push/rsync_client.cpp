// Running the rsync client against the test's daemon.
#include "tests/rsync_push/rsync_client.h"

#include <signal.h>

#include "tests/rsync_push/connection_slots.h"
#include "tests/rsync_push/rsync_daemon.h"

std::string ModuleUrl(const std::string& user) {
  return "rsync://" + (user.empty() ? std::string() : user + "@") +
         "127.0.0.1:" + std::to_string(RsyncDaemon::kPort) + "/mvx/";
}

std::string PasswordOption(const std::string& stateRoot) {
  return "--password-file=" + stateRoot + "/etc/mvx.password";
}

PushResult Push(const std::string& stateRoot, const std::string& source,
                const std::vector<std::string>& options) {
  std::vector<std::string> argv{"rsync", "-a"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(PasswordOption(stateRoot));
  argv.push_back(source + "/");
  argv.push_back(ModuleUrl());
  CapturedRun run = RunCapturingOutput(argv);
  return PushResult{run.exit_code, run.output};
}

HeldPush::HeldPush(const std::string& stateRoot, const std::string& source) {
  const std::string lockFile = stateRoot + "/var/run/rsyncd.lock";
  const int admittedBefore = AdmittedCount(lockFile);
  Start(stateRoot, source);
  // The daemon decides the admission beside the file list, and tells a refused client only once
  // it has the whole list: the admission slot says when the client is in.
  held_ = WaitUntilHeld() && WaitUntilAdmitted(lockFile, admittedBefore + 1);
}

HeldPush::HeldPush(const std::string& stateRoot, const std::string& source, DoNotWait) {
  Start(stateRoot, source);
}

void HeldPush::Start(const std::string& stateRoot, const std::string& source) {
  SpawnedProgram::Options options;
  options.input = SpawnedProgram::kPipe;
  std::vector<std::string> argv{"rsync", "-av", "--files-from=-"};
  argv.push_back(PasswordOption(stateRoot));
  argv.push_back(source + "/");
  argv.push_back(ModuleUrl());
  client_ = std::make_unique<SpawnedProgram>(argv, options);
}

bool HeldPush::WaitUntilHeld() {
  // The client prints this once the daemon has answered its protocol setup, which the daemon's
  // connection process sends from inside the module, after the client authenticated and once it
  // has started the admission program.
  held_ = client_->WaitForOutput("building file list");
  return held_;
}

int HeldPush::Finish(const std::vector<std::string>& names) {
  for (const std::string& name : names) client_->WriteInput(name + "\n");
  return client_->Wait();
}

void HeldPush::Kill() {
  client_->Kill(SIGKILL);
  client_->Wait();
}
