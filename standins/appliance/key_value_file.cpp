// Parses, edits and renders the "key=value" files of the state directory.
#include "standins/appliance/key_value_file.h"

#include <errno.h>
#include <stdint.h>

#include <algorithm>

namespace quav_sim {
namespace {

// A key as the duplicate check sorts it. Any order serves; this one decides most pairs by the
// key's first eight bytes, held as one number, before it compares the bytes themselves.
struct SortedKey {
  uint64_t head;
  std::string_view key;

  static SortedKey Of(std::string_view key) {
    uint64_t head = 0;
    for (size_t i = 0; i < sizeof(head); ++i) {
      head = (head << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
    }
    return SortedKey{head, key};
  }
  bool operator<(const SortedKey& other) const {
    if (head != other.head) return head < other.head;
    return key < other.key;
  }
  bool operator==(const SortedKey& other) const { return head == other.head && key == other.key; }
};

}  // namespace

bool IsValidKey(std::string_view key) {
  if (key.empty() || key.size() > 255 || key.front() == '#') return false;
  for (char c : key) {
    if (c == '\n' || c == '\r' || c == '=' || c == '/' || c == '\0') return false;
  }
  return true;
}

bool KeyValueFile::Parse(std::string text) {
  lines_.clear();
  text_.swap(text);
  // Values are handed out as C strings.
  if (text_.find('\0') != std::string::npos) {
    errno = EBADMSG;
    return false;
  }
  const size_t lineCount = static_cast<size_t>(std::count(text_.begin(), text_.end(), '\n')) + 1;
  std::vector<Line> parsed;
  parsed.reserve(lineCount);
  std::vector<SortedKey> keys;
  keys.reserve(lineCount);
  for (size_t start = 0; start < text_.size();) {
    const size_t stop = std::min(text_.find('\n', start), text_.size());
    Line line{start, stop - start, 0};
    if (line.length != 0 && text_[start] != '#') {
      line.keyLength = std::string_view(text_).substr(start, line.length).find('=');
      if (line.keyLength == std::string_view::npos || !IsValidKey(KeyOf(line))) {
        errno = EBADMSG;
        return false;
      }
      keys.push_back(SortedKey::Of(KeyOf(line)));
    }
    parsed.push_back(line);
    start = stop + 1;
  }
  // Sorted, equal keys stand side by side: at most n log n comparisons for n keys, whatever they
  // are (a merge sort, which no order of the keys can push to its worst case).
  std::stable_sort(keys.begin(), keys.end());
  if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) {
    errno = EBADMSG;
    return false;
  }
  lines_.swap(parsed);
  return true;
}

KeyValueFile::Line* KeyValueFile::FindLine(std::string_view key) {
  for (Line& line : lines_) {
    if (line.IsEntry() && KeyOf(line) == key) return &line;
  }
  return nullptr;
}

std::optional<std::string_view> KeyValueFile::Find(std::string_view key) const {
  for (const Line& line : lines_) {
    if (line.IsEntry() && KeyOf(line) == key) return ValueOf(line);
  }
  return std::nullopt;
}

bool KeyValueFile::Set(std::string_view key, std::string_view value) {
  if (!IsValidKey(key) || value.find_first_of(std::string_view("\n\0", 2)) != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  const Line line{text_.size(), key.size() + 1 + value.size(), key.size()};
  text_.append(key).append(1, '=').append(value);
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
  std::string text;
  text.reserve(size);
  for (const Line& line : lines_) text.append(text_, line.start, line.length).append(1, '\n');
  return text;
}

}  // namespace quav_sim
