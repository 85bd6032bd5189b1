// Loads and changes the state directory's key=value files.
#include "platform/sim/key_value_store.h"

#include <errno.h>

#include "platform/sim/state_root.h"
#include "platform/sim/text_file.h"

namespace quav_sim {
namespace {

// With any whenMissing other than kFail, a missing file is parsed as empty text. A failed read
// returns false in either mode, so an unreadable file is not mistaken for an empty one.
bool LoadResolved(const std::string& path, WhenMissing whenMissing, KeyValueFile* file) {
  std::string text;
  switch (ReadSmallFile(path, kMaxStateFileBytes, &text)) {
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
  std::string path;
  return ResolvePlatformPath(platformPath, &path) && LoadResolved(path, whenMissing, file);
}

// The lock is taken before the load and held until return, so the callback works on the state that
// its result replaces. If the callback returns false, nothing is written; if it succeeds but
// leaves changed false, the call succeeds without touching the file.
bool UpdateKeyValueFile(const std::string& platformPath, WhenMissing whenMissing,
                        const std::function<bool(KeyValueFile* file, bool* changed)>& change) {
  std::string path;
  if (!ResolvePlatformPath(platformPath, &path)) return false;
  FileLock lock;
  if (!lock.Acquire(path)) return false;
  KeyValueFile file;
  if (!LoadResolved(path, whenMissing, &file)) return false;
  bool changed = false;
  if (!change(&file, &changed)) return false;
  return !changed || ReplaceFileAtomically(path, file.Render());
}

}  // namespace quav_sim
