// Parses, edits and renders the "key=value" files of the state directory.
#include "standins/appliance/key_value_file.h"

#include <errno.h>

namespace quav_sim {

bool IsValidKey(const std::string& key) {
  return !key.empty() && key.size() <= 255 && key.front() != '#' &&
         key.find_first_of(std::string("\n\r=/\0", 5)) == std::string::npos;
}

bool KeyValueFile::Parse(const std::string& text) {
  lines_.clear();
  if (text.find('\0') != std::string::npos) {  // values are handed out as C strings
    errno = EBADMSG;
    return false;
  }
  std::vector<Line> parsed;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line.front() == '#') {
      parsed.push_back({false, std::string(), line});
      continue;
    }
    size_t equals = line.find('=');
    std::string key = line.substr(0, equals);
    if (equals == std::string::npos || !IsValidKey(key)) {
      errno = EBADMSG;
      return false;
    }
    for (const Line& earlier : parsed) {
      if (earlier.isEntry && earlier.key == key) {
        errno = EBADMSG;
        return false;
      }
    }
    parsed.push_back({true, key, line.substr(equals + 1)});
  }
  lines_.swap(parsed);
  return true;
}

const std::string* KeyValueFile::Find(const std::string& key) const {
  for (const Line& line : lines_) {
    if (line.isEntry && line.key == key) return &line.value;
  }
  return nullptr;
}

bool KeyValueFile::Set(const std::string& key, const std::string& value) {
  if (!IsValidKey(key) || value.find_first_of(std::string("\n\0", 2)) != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  for (Line& line : lines_) {
    if (line.isEntry && line.key == key) {
      line.value = value;
      return true;
    }
  }
  lines_.push_back({true, key, value});
  return true;
}

bool KeyValueFile::Remove(const std::string& key) {
  for (auto line = lines_.begin(); line != lines_.end(); ++line) {
    if (line->isEntry && line->key == key) {
      lines_.erase(line);
      return true;
    }
  }
  return false;
}

std::string KeyValueFile::Render() const {
  std::string text;
  for (const Line& line : lines_) {
    if (line.isEntry) text += line.key + "=";
    text += line.value + "\n";
  }
  return text;
}

}  // namespace quav_sim
