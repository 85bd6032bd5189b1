// Reads the integers of the sync server's file.
#include "standins/appliance/sync_server_config.h"

#include <errno.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <string_view>

namespace quav_sim {

bool ReadInteger(const KeyValueFile& file, const char* key, int32_t* value) {
  std::optional<std::string_view> text = file.Find(key);
  errno = EBADMSG;
  if (!text || text->empty() || text->size() > 11) return false;
  size_t digits = text->front() == '-' ? 1 : 0;
  if (digits == text->size() ||
      text->find_first_not_of("0123456789", digits) != std::string_view::npos) {
    return false;
  }
  long long parsed = strtoll(std::string(*text).c_str(), nullptr, 10);
  if (parsed < INT32_MIN || parsed > INT32_MAX) return false;
  *value = static_cast<int32_t>(parsed);
  return true;
}

}  // namespace quav_sim
