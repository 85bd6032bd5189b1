// Parses, edits and renders the "key=value" files of the state directory.
#include "standins/appliance/files/key_value_file.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <array>

#include "standins/appliance/files/distinct_keys.h"

namespace quav_sim {

namespace {

// The bytes that end a key's scan short of its '=': those no key may hold ('=' ends it).
constexpr std::array<bool, 256> KeyStoppers() {
  std::array<bool, 256> stoppers{};
  for (unsigned char c : {'\n', '\r', '=', '/', '\0'}) stoppers[c] = true;
  return stoppers;
}
constexpr std::array<bool, 256> kKeyStoppers = KeyStoppers();

// The number of lines of text (one more than its newlines), counted eight bytes at a time: a word
// XOR eight newlines has a zero byte for each newline, which the usual bit trick marks.
size_t CountLines(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fu;
  size_t count = 1;
  size_t at = 0;
  for (; at + sizeof(uint64_t) <= text.size(); at += sizeof(uint64_t)) {
    uint64_t word = 0;
    memcpy(&word, text.data() + at, sizeof(word));
    const uint64_t x = word ^ (kOnes * '\n');
    const uint64_t zeroBytes = ~(((x & kLow7) + kLow7) | x | kLow7);  // 0x80 for each zero byte
    count += static_cast<size_t>(((zeroBytes >> 7) * kOnes) >> 56);
  }
  for (; at < text.size(); ++at) count += text[at] == '\n' ? 1 : 0;
  return count;
}

}  // namespace

bool IsValidKey(std::string_view key) {
  if (key.empty() || key.size() > 255 || key.front() == '#') return false;
  for (char c : key) {
    if (kKeyStoppers[static_cast<unsigned char>(c)]) return false;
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
  const size_t lineCount = CountLines(text_);
  std::vector<Line> parsed;
  parsed.reserve(lineCount);
  DistinctKeys keys(lineCount);
  const char* const end = text_.data() + text_.size();
  for (const char* start = text_.data(); start < end;) {
    // An entry's key is scanned once, up to its '='; the rest of the line is left to memchr.
    const char* scanned = start;
    size_t keyLength = 0;
    if (*start != '\n' && *start != '#') {
      while (scanned < end && !kKeyStoppers[static_cast<unsigned char>(*scanned)]) ++scanned;
      keyLength = static_cast<size_t>(scanned - start);
      if (scanned == end || *scanned != '=' || keyLength == 0 || keyLength > 255) {
        errno = EBADMSG;
        return false;
      }
      keys.Add(std::string_view(start, keyLength), static_cast<uint32_t>(parsed.size()));
    }
    const char* stop = static_cast<const char*>(memchr(scanned, '\n', end - scanned));
    if (stop == nullptr) stop = end;
    parsed.push_back(
        {start, static_cast<uint32_t>(stop - start), static_cast<uint32_t>(keyLength)});
    start = stop + 1;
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
