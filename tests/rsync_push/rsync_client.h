// Debian's rsync client pushing folders to the appliance's module, as the example that
// scripts/run-appliance prints does: user mvx, the password file of the state.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

// rsync://<user>@127.0.0.1:<port>/mvx/, or without "<user>@" for an empty user.
std::string ModuleUrl(const std::string& user = "mvx");

// The client's option that gives the state's password file.
std::string PasswordOption(const std::string& stateRoot);

struct PushResult {
  int code;  // the client's exit code
  std::string output;
};

// Pushes the contents of source (a directory) with "rsync -a", the extra options and the password
// file, and waits for the client to end.
PushResult Push(const std::string& stateRoot, const std::string& source,
                const std::vector<std::string>& options = {});

// A push that the test holds once the daemon has let the client in: the client reads the names of
// the files to send from a pipe, so it has authenticated and the daemon's connection process is in
// the module when it says "building file list", and it waits there until the test releases it.
// Whether the admission program let it in shows only on the daemon's side, in its slot.
class HeldPush {
 public:
  // Starts the client and waits until it is held and admitted. Check held() before relying on it.
  HeldPush(const std::string& stateRoot, const std::string& source);
  // Starts the client only; WaitUntilHeld() waits.
  enum DoNotWait { kDoNotWait };
  HeldPush(const std::string& stateRoot, const std::string& source, DoNotWait);

  // Waits until the client is held, admitted or not, or its output has ended: whether it is held.
  bool WaitUntilHeld();
  bool held() const { return held_; }
  // Lets the client go with these names (relative to source) and waits for its end: its exit code.
  int Finish(const std::vector<std::string>& names);
  // Kills the client where it is held and reaps it.
  void Kill();
  const std::string& output() const { return client_->output(); }

 private:
  void Start(const std::string& stateRoot, const std::string& source);

  std::unique_ptr<SpawnedProgram> client_;
  bool held_ = false;
};
