// Loads and changes the state directory's key=value files.
#include "standins/appliance/key_value/key_value_store.h"

#include <utility>

#include "standins/appliance/files/text_file.h"

namespace quav_sim {
namespace {

bool ParseRead(ReadOutcome outcome, std::string text, WhenMissing whenMissing, KeyValueFile* file) {
  switch (outcome) {
    case ReadOutcome::kRead:
      return file->Parse(std::move(text));
    case ReadOutcome::kMissing:
      if (whenMissing == WhenMissing::kFail) return false;
      return file->Parse(std::string());
    case ReadOutcome::kFailed:
      break;
  }
  return false;
}

bool LoadFrom(int directory, const std::string& name, WhenMissing whenMissing, KeyValueFile* file) {
  std::string text;
  const ReadOutcome outcome = ReadSmallFile(directory, name, kMaxStateFileBytes, &text);
  return ParseRead(outcome, std::move(text), whenMissing, file);
}

}  // namespace

bool LoadKeyValueFile(const StateDirectory& state, const char* platformPath,
                      WhenMissing whenMissing, KeyValueFile* file) {
  return LoadKeyValueFile(StateFile(state, platformPath, kReadingFlags), whenMissing, file);
}

bool LoadKeyValueFile(const StateFile& opened, WhenMissing whenMissing, KeyValueFile* file) {
  std::string text;
  const ReadOutcome outcome = ReadStateFile(opened, kMaxStateFileBytes, &text);
  return ParseRead(outcome, std::move(text), whenMissing, file);
}

bool UpdateKeyValueFile(const StateDirectory& state, const std::string& platformPath,
                        WhenMissing whenMissing,
                        const std::function<bool(KeyValueFile* file, bool* changed)>& change) {
  LockedKeyValueFile locked;
  if (!locked.Open(state, platformPath, whenMissing)) return false;
  bool changed = false;
  if (!change(&locked.file(), &changed)) return false;
  return !changed || locked.Replace();
}

bool LockedKeyValueFile::Open(const StateDirectory& state, const std::string& platformPath,
                              WhenMissing whenMissing) {
  // The file's directory is opened once, and every later step works relative to it.
  if (!state.OpenDirectoryOf(platformPath, &directory_, &name_)) return false;
  if (!lock_.Acquire(directory_.get(), name_)) return false;
  RemoveStaleTemporaries(directory_.get(), name_);
  return LoadFrom(directory_.get(), name_, whenMissing, &file_);
}

bool LockedKeyValueFile::Replace(Room room) {
  const std::string text = file_.Render();
  return room == Room::kEvenWhenFull ? ReplaceFileEvenWhenFull(directory_.get(), name_, text)
                                     : ReplaceFileAtomically(directory_.get(), name_, text);
}

bool LockedKeyValueFile::KeepStandby() {
  return quav_sim::KeepStandby(directory_.get(), name_);
}

}  // namespace quav_sim
