// The state directory's text format: one "key=value" entry per line, with "#" comment lines and
// blank lines kept as they stand when the file is rewritten.
#pragma once

#include <string>
#include <vector>

namespace quav_sim {

// A key is 1 to 255 bytes without a newline, carriage return, '=' or '/', and does not start with
// '#'; such a key always reads back as itself. Service names and capability keys follow this rule.
bool IsValidKey(const std::string& key);

// One parsed file. Not shared between threads.
class KeyValueFile {
 public:
  // Parses text, replacing what the object held. The text holds no NUL byte; every line must be
  // blank, a comment ('#' first) or "key=value" with a valid key; the value is the rest of the
  // line, taken verbatim (it may be empty). A key may appear once. Returns false (errno EBADMSG)
  // otherwise, leaving the object empty.
  bool Parse(const std::string& text);

  // The value of key, or null when the file has no such entry.
  const std::string* Find(const std::string& key) const;

  // Whether every entry's value satisfies accept.
  template <typename Predicate>
  bool AllValues(Predicate accept) const {
    for (const Line& line : lines_) {
      if (line.isEntry && !accept(line.value)) return false;
    }
    return true;
  }

  // Sets key's value in place, or appends the entry when there is none. Returns false (errno
  // EINVAL) for an invalid key or a value holding a newline.
  bool Set(const std::string& key, const std::string& value);

  // Removes key's entry. Returns whether there was one.
  bool Remove(const std::string& key);

  // The file's text: the kept lines and the entries in their order, each line ending in '\n'.
  std::string Render() const;

 private:
  struct Line {
    bool isEntry;
    std::string key;    // entries only
    std::string value;  // entries: the value; other lines: the whole line
  };
  std::vector<Line> lines_;
};

}  // namespace quav_sim
