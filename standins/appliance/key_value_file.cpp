// Parses, edits and renders the "key=value" files of the state directory.
#include "standins/appliance/key_value_file.h"

#include <errno.h>

#include <algorithm>

#include "standins/appliance/distinct_keys.h"

namespace quav_sim {

bool IsValidKey(std::string_view key) {
  if (key.empty() || key.size() > 255 || key.front() == '#') return false;
  for (char c : key) {
    if (c == '\n' || c == '\r' || c == '=' || c == '/' || c == '\0') return false;
  }
  return true;
}

bool KeyValueFile::Parse(std::string text) {
  lines_.clear();
  added_.clear();
  text_.swap(text);
  // Values are handed out as C strings; line lengths are 32-bit.
  if (text_.find('\0') != std::string::npos || text_.size() > UINT32_MAX) {
    errno = EBADMSG;
    return false;
  }
  const size_t lineCount = static_cast<size_t>(std::count(text_.begin(), text_.end(), '\n')) + 1;
  std::vector<Line> parsed;
  parsed.reserve(lineCount);
  DistinctKeys keys(lineCount);
  size_t start = 0;
  while (start < text_.size()) {
    size_t end = text_.find('\n', start);
    if (end == std::string::npos) end = text_.size();
    const std::string_view line(text_.data() + start, end - start);
    start = end + 1;
    size_t keyLength = 0;
    if (!line.empty() && line.front() != '#') {
      keyLength = line.find('=');
      if (keyLength == std::string_view::npos || !IsValidKey(line.substr(0, keyLength))) {
        errno = EBADMSG;
        return false;
      }
      keys.Add(line.substr(0, keyLength), static_cast<uint32_t>(parsed.size()));
    }
    parsed.push_back(
        {line.data(), static_cast<uint32_t>(line.size()), static_cast<uint32_t>(keyLength)});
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
  if (!IsValidKey(key) || value.find_first_of(std::string_view("\n\0", 2)) != std::string::npos ||
      value.size() > UINT32_MAX - key.size() - 1) {
    errno = EINVAL;
    return false;
  }
  std::string& entry = added_.emplace_back(key);
  entry.append(1, '=').append(value);
  const Line line{entry.data(), static_cast<uint32_t>(entry.size()),
                  static_cast<uint32_t>(key.size())};
  if (Line* existing = FindLine(key)) {
    *existing = line;
  } else {
    lines_.push_back(line);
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
  for (const Line& line : lines_) size += line.length + 1;
  std::string text(size, '\n');
  char* at = text.data();
  for (const Line& line : lines_) {
    at = std::copy(line.text, line.text + line.length, at);
    ++at;  // the line's end, already there
  }
  return text;
}

}  // namespace quav_sim
