// Reads the integers and the support tag of the sync server's file.
#include "standins/appliance/records/sync_server_config.h"

#include <errno.h>

#include <optional>
#include <string_view>

#include "standins/system/decimal.h"

namespace quav_sim {

bool ParseInteger(std::string_view text, int32_t* value) {
  errno = EBADMSG;
  return standin::ParseDecimal(text, value);
}

bool ReadInteger(const KeyValueFile& file, const char* key, int32_t* value) {
  std::optional<std::string_view> text = file.Find(key);
  if (!text) {
    errno = EBADMSG;
    return false;
  }
  return ParseInteger(*text, value);
}

bool AcceptsSeveralClients(std::optional<std::string_view> supportTag) {
  return !supportTag || *supportTag == kMultiSourceTag;
}

}  // namespace quav_sim
