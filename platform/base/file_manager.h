#pragma once

#include "platform/base/error.h"

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// File operations the host needs, reporting failure as an Error. Threads: any; mutex_ guards
// downloadsOverride_.
class FileManager {
 public:
  static FileManager& defaultManager();

  // True when something is at path (a symbolic link counts when its target exists).
  bool exists(const std::string& path) const;

  // Removes a file, a symbolic link (not its target), or a folder with everything in it.
  std::expected<void, Error> remove(const std::string& path);

  // rename(2): replaces a file already at to; fails across file systems (EXDEV).
  std::expected<void, Error> move(const std::string& from, const std::string& to);

  // Copies a regular file, replacing a file already at to.
  std::expected<void, Error> copy(const std::string& from, const std::string& to);

  // The override when set; else the user's XDG download folder, or ~/Downloads when the user has
  // none. Empty only when no folder can be named (an empty override names none). The folder may
  // not exist yet: whoever saves there makes it.
  std::vector<std::string> downloadsDirectories() const;
  void setDownloadsDirectoryOverride(std::optional<std::string> dir);

 private:
  mutable std::mutex mutex_;  // guards downloadsOverride_
  std::optional<std::string> downloadsOverride_;
};

}  // namespace platform
