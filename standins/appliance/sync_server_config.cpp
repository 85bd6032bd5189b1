// Reads the integers of the sync server's file.
#include "standins/appliance/sync_server_config.h"

#include <errno.h>

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace quav_sim {

bool ReadInteger(const KeyValueFile& file, const char* key, int32_t* value) {
  std::optional<std::string_view> text = file.Find(key);
  errno = EBADMSG;
  if (!text) return false;
  const char* end = text->data() + text->size();
  // Decimal digits with an optional '-', nothing else, within range; *value is left on failure.
  const auto [stop, error] = std::from_chars(text->data(), end, *value);
  return error == std::errc() && stop == end;
}

}  // namespace quav_sim
