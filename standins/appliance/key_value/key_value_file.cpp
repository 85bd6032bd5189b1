// Parses, edits and renders the "key=value" files of the state directory.
#include "standins/appliance/key_value/key_value_file.h"

#include <errno.h>

#include <algorithm>
#include <utility>

#include "standins/appliance/key_value/distinct_keys.h"

namespace quav_sim {

bool IsValidKey(std::string_view key) {
  if (key.empty() || key.size() > 255 || key.front() == '#') return false;
  return std::none_of(key.begin(), key.end(), [](char c) {
    return c == '\n' || c == '\r' || c == '=' || c == '/' || c == '\0';
  });
}

bool KeyValueFile::Parse(std::string text) {
  lines_.clear();
  // Values are handed out as C strings.
  if (text.find('\0') != std::string::npos) {
    errno = EBADMSG;
    return false;
  }
  const size_t lineCount = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  std::vector<Line> parsed;
  parsed.reserve(lineCount);
  DistinctKeys keys(lineCount);
  const std::string_view all(text);
  for (size_t start = 0; start < all.size();) {
    size_t stop = all.find('\n', start);
    if (stop == std::string_view::npos) stop = all.size();
    const std::string_view line = all.substr(start, stop - start);
    start = stop + 1;
    size_t keyLength = 0;
    if (!line.empty() && line.front() != '#') {
      keyLength = line.find('=');
      if (keyLength == std::string_view::npos || !IsValidKey(line.substr(0, keyLength))) {
        errno = EBADMSG;
        return false;
      }
      keys.Add(line.substr(0, keyLength), static_cast<uint32_t>(parsed.size()));
    }
    parsed.push_back({std::string(line), keyLength});
  }
  if (!keys.AllDistinct([&parsed](uint32_t number) { return parsed[number].Key(); })) {
    errno = EBADMSG;
    return false;
  }
  lines_.swap(parsed);
  return true;
}

KeyValueFile::Line* KeyValueFile::FindLine(std::string_view key) {
  for (Line& line : lines_) {
    if (line.IsEntry() && line.Key() == key) return &line;
  }
  return nullptr;
}

std::optional<std::string_view> KeyValueFile::Find(std::string_view key) const {
  for (const Line& line : lines_) {
    if (line.IsEntry() && line.Key() == key) return line.Value();
  }
  return std::nullopt;
}

bool KeyValueFile::Set(std::string_view key, std::string_view value) {
  if (!IsValidKey(key) || value.find_first_of(std::string_view("\n\0", 2)) != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  Line line{std::string(key), key.size()};
  line.text.append(1, '=').append(value);
  if (Line* existing = FindLine(key)) {
    *existing = std::move(line);
  } else {
    lines_.push_back(std::move(line));
  }
  return true;
}

bool KeyValueFile::Remove(std::string_view key) {
  Line* line = FindLine(key);
  if (line == nullptr) return false;
  lines_.erase(lines_.begin() + (line - lines_.data()));
  return true;
}

std::string KeyValueFile::Render() const {
  size_t size = 0;
  for (const Line& line : lines_) size += line.text.size() + 1;
  std::string text;
  text.reserve(size);
  for (const Line& line : lines_) text.append(line.text).append(1, '\n');
  return text;
}

}  // namespace quav_sim
