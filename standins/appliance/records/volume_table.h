// The table of the appliance's volumes: one line per volume, "<id> <name> <mount point> <flags>".
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "standins/appliance/files/state_root.h"

namespace quav_sim {

// Whether a volume path has a "." or ".." component, which would let a prefix match a path that
// lies on another volume ("/share/DataVol1/../Other"). Any thread.
bool HasDotComponent(const std::string& path);

struct Volume {
  int32_t id;
  std::string name;        // 1 to 59 bytes, fits VolumePathInfo::volume_name with its NUL
  std::string mountPoint;  // absolute, 2 to 63 bytes, no trailing '/'
  uint32_t flags;          // VOLUME_FLAG_* bits
};

// A volume name: 1 to 59 printable bytes without blanks, '=', '/' or '#'.
bool IsValidVolumeName(std::string_view name);

// Reads the volume table of the state directory. Returns false (errno set) when the table is
// missing (ENOENT) or unreadable, or any line fails to parse (EBADMSG): a
// field missing or extra, an id that is no decimal number from 0 to 2147483647, an invalid name, a
// mount point that is not absolute, too long, ends in '/' or has a "." or ".." component, flags
// that are no number below 2^32, or an id, name or mount point used twice. Any thread.
bool LoadVolumeTable(const StateDirectory& state, std::vector<Volume>* volumes);

// The volume with that name, or null.
const Volume* FindVolumeByName(const std::vector<Volume>& volumes, std::string_view name);

// The volume whose mount point is path or a prefix of it ending at a '/' of path; when mount points
// nest, the deepest. Null when none matches.
const Volume* FindVolumeForPath(const std::vector<Volume>& volumes, const std::string& path);

}  // namespace quav_sim
