/*
 * TempFolder is a test helper that makes a fresh folder under the system's temporary directory,
 * builds paths inside it, writes and reads files, and lists folder entries. Its destructor deletes
 * the folder and its contents through FileManager's default manager. If the folder could not be
 * made, path() is empty and nothing is removed. Copying is deleted, so only one object ever
 * removes a given folder.
 */
#pragma once

#include "platform/base/file_manager.h"
#include "platform/base/glib_ptr.h"

#include <glib.h>

#include <fstream>
#include <set>
#include <string>

namespace tn::testing {

// A fresh folder under the system's temporary directory, removed with its contents afterwards.
class TempFolder {
 public:
  TempFolder() {
    // g_dir_make_tmp fills in the XXXXXX and returns null on failure, which leaves path_ empty.
    platform::GCharPtr made(g_dir_make_tmp("tn-base-XXXXXX", nullptr));
    path_ = made ? made.get() : "";
  }
  ~TempFolder() {
    // A failed removal is ignored.
    if (!path_.empty()) (void)platform::FileManager::defaultManager().remove(path_);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // name may hold slashes, as in "tree/a/b/file"; the folders on that path are not created here.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  std::string write(const std::string& name, const std::string& contents) const {
    const std::string full = file(name);
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete when write returns. Failures are not reported.
    std::ofstream(full, std::ios::binary) << contents;
    return full;
  }

  // The names in a folder, "." and ".." left out.
  static std::set<std::string> entries(const std::string& folder) {
    std::set<std::string> names;
    // A folder that cannot be opened yields an empty set.
    if (GDir* dir = g_dir_open(folder.c_str(), 0, nullptr)) {
      while (const char* name = g_dir_read_name(dir)) names.insert(name);
      g_dir_close(dir);
    }
    return names;
  }

  static std::string read(const std::string& full) {
    gchar* contents = nullptr;
    gsize length = 0;
    // A file that cannot be read compares equal to "<missing>" rather than to any real contents.
    if (!g_file_get_contents(full.c_str(), &contents, &length, nullptr)) return "<missing>";
    platform::GCharPtr owned(contents);
    // Built from length, so embedded zero bytes are kept.
    return std::string(contents, length);
  }

 private:
  std::string path_;
};

}  // namespace tn::testing
