// Loads and changes the state directory's key=value files.
#include "standins/appliance/key_value_store.h"

#include <errno.h>

#include "standins/appliance/state_root.h"

namespace quav_sim {
namespace {

bool LoadFrom(int directory, const std::string& name, WhenMissing whenMissing, KeyValueFile* file) {
  std::string text;
  switch (ReadSmallFile(directory, name, kMaxStateFileBytes, &text)) {
    case ReadOutcome::kRead:
      return file->Parse(text);
    case ReadOutcome::kMissing:
      if (whenMissing == WhenMissing::kFail) return false;
      return file->Parse(std::string());
    case ReadOutcome::kFailed:
      break;
  }
  return false;
}

}  // namespace

bool LoadKeyValueFile(const std::string& platformPath, WhenMissing whenMissing,
                      KeyValueFile* file) {
  UniqueFd root;
  return OpenStateRoot(&root) && LoadKeyValueFileAt(root.get(), platformPath, whenMissing, file);
}

bool LoadKeyValueFileAt(int root, const std::string& platformPath, WhenMissing whenMissing,
                        KeyValueFile* file) {
  UniqueFd directory;
  std::string name;
  bool missingOnTheWay = false;
  if (!OpenDirectoryOfAt(root, platformPath, &directory, &name, &missingOnTheWay)) {
    // A file whose directory is missing is as missing as the file.
    if (!missingOnTheWay || whenMissing == WhenMissing::kFail) return false;
    return file->Parse(std::string());
  }
  return LoadFrom(directory.get(), name, whenMissing, file);
}

bool UpdateKeyValueFile(const std::string& platformPath, WhenMissing whenMissing,
                        const std::function<bool(KeyValueFile* file, bool* changed)>& change) {
  LockedKeyValueFile locked;
  if (!locked.Open(platformPath, whenMissing)) return false;
  bool changed = false;
  if (!change(&locked.file(), &changed)) return false;
  return !changed || locked.Replace();
}

bool LockedKeyValueFile::Open(const std::string& platformPath, WhenMissing whenMissing) {
  // The directory is opened once, and every later step works relative to it.
  if (!OpenDirectoryOf(platformPath, &directory_, &name_)) return false;
  if (!lock_.Acquire(directory_.get(), name_)) return false;
  RemoveStaleTemporaries(directory_.get(), name_);
  return LoadFrom(directory_.get(), name_, whenMissing, &file_);
}

// Needs a successful Open, which sets the directory and name used here.
bool LockedKeyValueFile::Replace() {
  return ReplaceFileAtomically(directory_.get(), name_, file_.Render());
}

}  // namespace quav_sim
