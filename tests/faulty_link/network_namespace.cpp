// The holder is "unshare --net cat": cat echoes a line only once unshare has made the namespace and
// run it, so the echo says when /proc/<pid>/ns/net is the new namespace.
#include "tests/faulty_link/network_namespace.h"

#include <stdexcept>

#include "tests/support/child_process.h"

namespace {

std::unique_ptr<SpawnedProgram> StartHolder() {
  SpawnedProgram::Options options;
  options.input = SpawnedProgram::kPipe;
  return std::make_unique<SpawnedProgram>(std::vector<std::string>{"unshare", "--net", "cat"},
                                          options);
}

}  // namespace

NetworkNamespace::NetworkNamespace() : holder_(StartHolder()) {
  holder_->WriteInput("entered\n");
  if (!holder_->WaitForOutput("entered\n")) {
    throw std::runtime_error("cannot make a network namespace: " + holder_->output());
  }
  path_ = "/proc/" + std::to_string(holder_->pid()) + "/ns/net";
  Run({"ip", "link", "set", "dev", "lo", "up"});
}

NetworkNamespace::~NetworkNamespace() {
  holder_->Wait();  // cat ends at the end of its input
}

std::vector<std::string> NetworkNamespace::Command(const std::vector<std::string>& words) const {
  std::vector<std::string> command{"setpriv", "--pdeathsig", "KILL", "nsenter"};
  command.push_back("--net=" + path_);
  command.push_back("--");
  command.insert(command.end(), words.begin(), words.end());
  return command;
}

void NetworkNamespace::Run(const std::vector<std::string>& words) const {
  RunOrThrow(Command(words));
}

void RunOrThrow(const std::vector<std::string>& words) {
  CapturedRun run = RunCapturingOutput(words);
  if (run.exit_code != 0) {
    std::string command;
    for (const std::string& word : words) command += (command.empty() ? "" : " ") + word;
    throw std::runtime_error(command + " failed (" + std::to_string(run.exit_code) +
                             "): " + run.output);
  }
}
