#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace runtime {

// The files the user chose for the page through a pick, which the page may read and nothing
// else on disk. The picker grants each chosen file; the page host clears every grant when a page
// load starts, so a reload or another document of ours starts with none. A pick still open when
// the page goes finishes into a later generation and grants nothing.
//
// Threads: any; mutex_ guards generation_ and files_.
class PickedFiles {
 public:
  struct File {
    std::string path;       // absolute, canonical
    std::string mediaType;  // what the pick told the page
  };

  // The current page's generation; a grant made for another one is dropped.
  std::uint64_t generation() const;

  // Lets the page of that generation read the file at path (absolute). False when the page has
  // gone since, or the path is not absolute.
  bool grant(std::uint64_t generation, const std::string& path, const std::string& mediaType);

  // Ends every grant and starts a new generation.
  void clear();

  // The granted file at path (compared canonically: "a/./b" and "a//b" name "a/b"), if any.
  std::optional<File> find(const std::string& path) const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t generation_ = 0;
  std::map<std::string, File> files_;
};

}  // namespace runtime
