// Reads the integers and the support tag of the sync server's file.
#include "standins/appliance/sync_server_config.h"

#include <errno.h>

#include <charconv>

namespace quav_sim {

bool ParseInteger(const std::string& text, int32_t* value) {
  errno = EBADMSG;
  const char* end = text.data() + text.size();
  // Decimal digits with an optional '-', nothing else, within range; *value is left on failure.
  const auto [stop, error] = std::from_chars(text.data(), end, *value);
  return error == std::errc() && stop == end;
}

bool ReadInteger(const KeyValueFile& file, const char* key, int32_t* value) {
  const std::string* text = file.Find(key);
  if (text == nullptr) {
    errno = EBADMSG;
    return false;
  }
  return ParseInteger(*text, value);
}

bool AcceptsSeveralClients(const std::string* supportTag) {
  return supportTag == nullptr || *supportTag == kMultiSourceTag;
}

}  // namespace quav_sim
