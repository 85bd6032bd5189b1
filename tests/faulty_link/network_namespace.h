// A network namespace of the test's own for a client host: a small process holds it for the
// object's life (it ends, and the namespace with it, when the test's end closes its input), and
// the programs the test starts there enter it through nsenter.
#pragma once

#include <memory>
#include <string>
#include <vector>

class SpawnedProgram;

class NetworkNamespace {
 public:
  // Returns once the namespace exists, with loopback up. Throws std::runtime_error when it cannot
  // (it needs root).
  NetworkNamespace();
  // Ends the holder; the namespace goes once the last program in it has ended too.
  ~NetworkNamespace();
  NetworkNamespace(const NetworkNamespace&) = delete;
  NetworkNamespace& operator=(const NetworkNamespace&) = delete;

  // The namespace's file, for setns() or nsenter.
  const std::string& path() const { return path_; }
  // The words that run the program after them in this namespace; it gets SIGKILL if the test
  // process dies first, so nothing of it outlives a crashed test.
  std::vector<std::string> Command(const std::vector<std::string>& words) const;
  // Runs a program there to its end; throws std::runtime_error, with its output, when it fails.
  void Run(const std::vector<std::string>& words) const;

 private:
  std::unique_ptr<SpawnedProgram> holder_;
  std::string path_;
};

// Runs a program in the test's own namespace to its end; throws std::runtime_error, with its
// output, when it fails.
void RunOrThrow(const std::vector<std::string>& words);
