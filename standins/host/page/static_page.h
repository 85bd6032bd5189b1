// The web page the host serves beside the API: a few files read into memory at start.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "standins/host/system/run_as_account.h"

namespace webapi {

struct StaticFile {
  std::string content_type;
  std::string content;
  // The strong entity tag of content (entity_tag.h), made once when the file is loaded.
  std::string entity_tag;
};

class StaticPage {
 public:
  // No page: every lookup fails.
  StaticPage() = default;

  // Reads every regular file directly inside directory whose name is [A-Za-z0-9_-]+ with one of
  // the extensions html, css, js, svg, png or ico; other entries are skipped. Opens each with
  // O_NOFOLLOW, so a symbolic link is refused. Throws std::runtime_error naming the path when the
  // directory or one of those files cannot be read, or when the directory could be written by
  // the account given (when one is): that account must not choose what root reads. Call before
  // any id change.
  static StaticPage Load(const std::string& directory,
                         const std::optional<RunAsAccount>& untrusted = std::nullopt);

  // The file a request path names: "/" is "/index.html", "/NAME" is the loaded file NAME. Null
  // for any other path. Any thread.
  const StaticFile* Find(const std::string& path) const;

  // Serves file as "/NAME" beside the files Load read, in place of one so named: for a file that
  // lives elsewhere than the page directory (the operator's notice). Call before serving.
  void Add(const std::string& name, StaticFile file);

  bool empty() const { return files_.empty(); }

 private:
  std::map<std::string, StaticFile, std::less<>> files_;
};

// The content type served for a file name with an allowed extension, or empty when the name is
// not one the page may hold. Any thread.
std::string StaticContentType(const std::string& name);

}  // namespace webapi
