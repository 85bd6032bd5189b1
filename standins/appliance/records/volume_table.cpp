// Reads and searches the volume table of the state directory.
#include "standins/appliance/records/volume_table.h"

#include <errno.h>
#include <stdlib.h>

#include <sstream>

#include "standins/appliance/files/state_paths.h"
#include "standins/appliance/files/text_file.h"
#include "standins/appliance/key_value/key_value_store.h"
#include "standins/system/decimal.h"

namespace quav_sim {

namespace {

constexpr size_t kMaxNameBytes = 59;
constexpr size_t kMaxMountPointBytes = 63;

// The length test comes first, so front() and back() see at least two bytes. It also refuses "/"
// alone, which FindVolumeForPath could not match to the paths below it.
bool IsValidMountPoint(const std::string& mountPoint) {
  if (mountPoint.size() < 2 || mountPoint.size() > kMaxMountPointBytes ||
      mountPoint.front() != '/' || mountPoint.back() == '/') {
    return false;
  }
  for (char c : mountPoint) {
    if (c <= ' ' || c == 0x7f) return false;
  }
  // "." and ".." components would make prefix matching say yes to paths on other volumes.
  return !HasDotComponent(mountPoint) && mountPoint.find("//") == std::string::npos;
}

// Parsing unsigned and then capping refuses 2147483648, which fits uint32_t but not the id.
bool ParseId(const std::string& text, int32_t* id) {
  uint32_t value = 0;
  if (!standin::ParseDecimal(text, &value) || value > INT32_MAX) return false;
  *id = static_cast<int32_t>(value);
  return true;
}

bool ParseFlags(const std::string& text, uint32_t* flags) {
  // strtoull accepts a sign and negates modulo 2^64, so "-18446744073709551615" would come back as
  // 1 and pass the range check.
  if (text.empty() || text.front() == '-' || text.front() == '+') return false;
  char* end = nullptr;
  errno = 0;
  // Base 0 goes by the prefix: "0x10" is 16, "010" is 8 and "10" is 10. Overflow shows only in
  // errno, hence the reset before the call.
  unsigned long long value = strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || value > UINT32_MAX) return false;
  *flags = static_cast<uint32_t>(value);
  return true;
}

bool ParseLine(const std::string& line, Volume* volume) {
  std::istringstream fields(line);
  std::string id, flags, extra;
  if (!(fields >> id >> volume->name >> volume->mountPoint >> flags) || (fields >> extra)) {
    return false;
  }
  return ParseId(id, &volume->id) && IsValidVolumeName(volume->name) &&
         IsValidMountPoint(volume->mountPoint) && ParseFlags(flags, &volume->flags);
}

bool IsDuplicate(const std::vector<Volume>& volumes, const Volume& volume) {
  for (const Volume& other : volumes) {
    if (other.id == volume.id || other.name == volume.name ||
        other.mountPoint == volume.mountPoint) {
      return true;
    }
  }
  return false;
}

// Collects into a local vector and swaps it in at the end, so a bad line leaves the caller's
// vector as it was.
bool ParseTable(const std::string& text, std::vector<Volume>* volumes) {
  std::vector<Volume> parsed;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // The blank test must precede front(), which needs a non-empty line. A '#' starts a comment
    // only in the first column; after a blank it is read as an id and fails the table.
    if (line.find_first_not_of(" \t") == std::string::npos || line.front() == '#') continue;
    Volume volume;
    if (!ParseLine(line, &volume) || IsDuplicate(parsed, volume)) {
      errno = EBADMSG;
      return false;
    }
    parsed.push_back(volume);
  }
  volumes->swap(parsed);
  return true;
}

}  // namespace

bool HasDotComponent(const std::string& path) {
  // The added '/' makes a last component look like an inner one: "/a/.." becomes "/a/../" and is
  // found, while "/a/..b" is not.
  const std::string padded = path + "/";
  return padded.find("/./") != std::string::npos || padded.find("/../") != std::string::npos;
}

bool IsValidVolumeName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes) return false;
  for (char c : name) {
    if (c <= ' ' || c == 0x7f || c == '=' || c == '/' || c == '#') return false;
  }
  return true;
}

bool LoadVolumeTable(const StateDirectory& state, std::vector<Volume>* volumes) {
  standin::UniqueFd directory;
  std::string name;
  if (!state.OpenDirectoryOf(kVolumeTablePath, &directory, &name)) return false;
  std::string text;
  switch (ReadSmallFile(directory.get(), name, kMaxStateFileBytes, &text)) {
    case ReadOutcome::kRead:
      // ParseFlags reads a C string, so strtoull would stop at a NUL inside the field and miss
      // what follows it.
      if (text.find('\0') != std::string::npos) {
        errno = EBADMSG;
        return false;
      }
      return ParseTable(text, volumes);
    case ReadOutcome::kMissing:
    case ReadOutcome::kFailed:
      break;
  }
  return false;
}

// The result points into volumes, so it lasts only until that vector is changed or destroyed.
const Volume* FindVolumeByName(const std::vector<Volume>& volumes, std::string_view name) {
  for (const Volume& volume : volumes) {
    if (volume.name == name) return &volume;
  }
  return nullptr;
}

const Volume* FindVolumeForPath(const std::vector<Volume>& volumes, const std::string& path) {
  const Volume* best = nullptr;
  for (const Volume& volume : volumes) {
    const std::string& mount = volume.mountPoint;
    // "/share/DataVol1" must not claim "/share/DataVol10/x", whose next byte is '0'. A path
    // shorter than the mount point already fails compare(), so the index stays in range.
    bool matches = path.compare(0, mount.size(), mount) == 0 &&
                   (path.size() == mount.size() || path[mount.size()] == '/');
    if (matches && (best == nullptr || mount.size() > best->mountPoint.size())) best = &volume;
  }
  return best;
}

}  // namespace quav_sim
