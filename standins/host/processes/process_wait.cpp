// Reading a process's state, system call and kernel frame from /proc.
#include "standins/host/processes/process_wait.h"

#include <fstream>
#include <sstream>
#include <string>

namespace webapi {

namespace {

std::string FirstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// The state letter of /proc/PID/stat, which follows the command name in parentheses (a name
// may hold blanks and parentheses of its own, so the last one counts).
std::string StateOf(const std::string& stat) {
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= stat.size()) return "";
  return stat.substr(name_end + 2, 1);
}

// "[<0>] ep_poll+0x2a5/0x2f0" gives "ep_poll".
std::string FunctionOf(const std::string& frame) {
  const size_t start = frame.find("] ");
  if (start == std::string::npos) return "";
  const size_t end = frame.find('+', start);
  return frame.substr(start + 2, end == std::string::npos ? std::string::npos : end - start - 2);
}

}  // namespace

std::string DescribeWait(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid) + "/";
  const std::string state = StateOf(FirstLine(proc + "stat"));
  if (state.empty()) return "gone";
  std::ostringstream description;
  description << "state " << state;
  // "running" when the process is on a CPU, else the number and arguments of its call.
  std::istringstream call(FirstLine(proc + "syscall"));
  std::string number;
  if (call >> number) {
    if (number == "running") {
      description << ", running";
    } else if (number.find_first_not_of("0123456789") == std::string::npos) {
      description << ", system call " << number;
    }
  }
  const std::string function = FunctionOf(FirstLine(proc + "stack"));
  if (!function.empty()) description << ", in " << function;
  return description.str();
}

}  // namespace webapi
