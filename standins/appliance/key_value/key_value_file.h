// The state directory's text format: one "key=value" entry per line, with "#" comment lines and
// blank lines kept as they stand when the file is rewritten.
#pragma once

#include <stddef.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quav_sim {

// A key is 1 to 255 bytes without a newline, carriage return, '=' or '/', and does not start with
// '#'; such a key always reads back as itself. Service names and capability keys follow this rule.
bool IsValidKey(std::string_view key);

// One parsed file. Not shared between threads.
class KeyValueFile {
 public:
  // Parses text, replacing what the object held. The text holds no NUL byte; every line must be
  // blank, a comment ('#' first) or "key=value" with a valid key; the value is the rest of the
  // line, taken verbatim (it may be empty). A key may appear once. Returns false (errno EBADMSG)
  // otherwise, leaving the object empty. Takes time linear in the text's length whatever keys it
  // holds (DistinctKeys), since the text may be the unprivileged account's.
  bool Parse(std::string text);

  // The value of key, or nothing when the file has no such entry. The view lives until the file
  // next changes (Parse, Set, Remove).
  std::optional<std::string_view> Find(std::string_view key) const;

  // Whether every entry's value satisfies accept (called with a std::string_view).
  template <typename Predicate>
  bool AllValues(Predicate accept) const {
    for (const Line& line : lines_) {
      if (line.IsEntry() && !accept(line.Value())) return false;
    }
    return true;
  }

  // Sets key's value in place, or appends the entry when there is none. Returns false (errno
  // EINVAL) for an invalid key or a value holding a newline or a NUL byte.
  bool Set(std::string_view key, std::string_view value);

  // Removes key's entry. Returns whether there was one.
  bool Remove(std::string_view key);

  // The file's text: the kept lines and the entries in their order, each line ending in '\n'.
  std::string Render() const;

 private:
  // One line without its '\n'.
  struct Line {
    std::string text;
    size_t keyLength;  // entries: the key's length, never 0; other lines: 0

    bool IsEntry() const { return keyLength != 0; }
    std::string_view Key() const { return std::string_view(text).substr(0, keyLength); }
    std::string_view Value() const { return std::string_view(text).substr(keyLength + 1); }
  };
  Line* FindLine(std::string_view key);

  std::vector<Line> lines_;
};

}  // namespace quav_sim
