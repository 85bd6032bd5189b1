// Copying the host and its libraries out of the build tree.
#include "tests/standins/host/support/reachable_build_copy.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

ReachableBuildCopy::ReachableBuildCopy(const std::string& host_program,
                                       const std::string& module_path) {
  std::string pattern = (fs::temp_directory_path() / "webapi-host-copy-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in pattern and creates the directory for its owner
  // alone, which is why the chmod below opens it to other accounts.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a directory");
  root_ = pattern;
  if (chmod(root_.c_str(), 0755) != 0) throw std::runtime_error("cannot open " + root_);
  fs::create_directories(root_ + "/bin");
  fs::create_directories(root_ + "/lib");
  host_ = root_ + "/bin/" + fs::path(host_program).filename().string();
  fs::copy_file(host_program, host_);
  // Only the module's own directory is scanned, not those below it.
  for (const auto& entry : fs::directory_iterator(fs::path(module_path).parent_path())) {
    if (entry.is_regular_file() && entry.path().extension() == ".so") {
      fs::copy_file(entry.path(), root_ + "/lib/" + entry.path().filename().string());
    }
  }
  // Only the path is put together here; the file itself was copied by the loop, provided its name
  // ends in ".so".
  module_ = root_ + "/lib/" + fs::path(module_path).filename().string();
}

ReachableBuildCopy::~ReachableBuildCopy() {
  std::error_code ignored;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  fs::remove_all(root_, ignored);
}
