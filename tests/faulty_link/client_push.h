// Debian's rsync client on a client host, pushing a folder to the appliance's module across the
// host's link as the example that scripts/run-appliance prints does: user mvx, the state's password
// file, and --stats, whose figures the output then holds.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

class ClientHost;
class SpawnedProgram;

class ClientPush {
 public:
  struct Options {
    std::vector<std::string> rsyncOptions;  // after "-av --stats"
    // Held: the client reads the names to send from a pipe (--files-from=-), so it waits, once
    // the daemon has let it in, until Release(); the constructor returns once it waits there.
    bool held = false;
    // Encrypted: Debian's rsync-ssl to the TLS way in, as run-appliance prints it, pinning this
    // certificate; plain to the daemon's port when empty.
    std::string tlsCertificate;
  };

  // Starts the client; a held one is waited for (check held()). Throws std::runtime_error when it
  // cannot start.
  ClientPush(const ClientHost& client, const std::string& stateRoot, const std::string& source,
             const Options& options);
  ClientPush(const ClientHost& client, const std::string& stateRoot, const std::string& source)
      : ClientPush(client, stateRoot, source, Options()) {}
  // Kills the client if it still runs and reaps it.
  ~ClientPush();
  ClientPush(const ClientPush&) = delete;
  ClientPush& operator=(const ClientPush&) = delete;

  // The client's own pid (one process: a push to a daemon has no local receiver).
  pid_t pid() const;
  // Whether a held client got in: it said "building file list" and holds an admission slot.
  bool held() const { return held_; }

  // SIGSTOP and SIGCONT: the client stops reading and sending, its connection left open.
  void Pause() const;
  void Resume() const;
  // Lets a held client go with these names (relative to source); it then runs to its end.
  void Release(const std::vector<std::string>& names);
  // Reads the output until it holds text; false when it ended first, or after a bound.
  bool WaitForOutput(const std::string& text);
  // Waits for the client's end: its exit code, or 128 + the signal that ended it.
  int Wait();
  // Kills the client (SIGKILL) where it is and reaps it.
  void Kill();

  const std::string& output() const;
  // A figure of --stats ("Total bytes sent", "Literal data", ...) as a number; -1 when the output
  // has none.
  long long StatsFigure(const std::string& name) const;

 private:
  std::unique_ptr<SpawnedProgram> client_;
  bool held_ = false;
};
