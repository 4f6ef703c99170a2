/*
 * Keeps a map from canonical absolute paths to granted files and a generation counter, both under
 * one mutex. clear() advances the counter. A caller reads generation() before a pick and passes it
 * to grant(), which is refused once a clear() has run in between. Both grant() and find()
 * canonicalise the path outside the lock.
 */
#include "runtime/picked_files.h"

#include <glib.h>

#include "platform/base/glib_ptr.h"

namespace runtime {
namespace {

std::optional<std::string> canonical(const std::string& path) {
  // A relative path is neither granted nor found. GLib's canonicalisation collapses ".", ".." and
  // repeated separators textually.
  if (!g_path_is_absolute(path.c_str())) return std::nullopt;
  platform::GCharPtr text(g_canonicalize_filename(path.c_str(), nullptr));
  return std::string(text.get());
}

}  // namespace

std::uint64_t PickedFiles::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

bool PickedFiles::grant(std::uint64_t generation, const std::string& path, const std::string& mediaType) {
  auto key = canonical(path);
  if (!key) return false;
  std::lock_guard lock(mutex_);
  // For example, generation() returned 3 and clear() then made it 4, so grant(3, ...) returns
  // false.
  if (generation != generation_) return false;
  files_[*key] = File{*key, mediaType};
  return true;
}

void PickedFiles::clear() {
  std::lock_guard lock(mutex_);
  ++generation_;
  files_.clear();
}

std::optional<PickedFiles::File> PickedFiles::find(const std::string& path) const {
  const auto key = canonical(path);
  if (!key) return std::nullopt;
  std::lock_guard lock(mutex_);
  const auto found = files_.find(*key);
  if (found == files_.end()) return std::nullopt;
  return found->second;
}

}  // namespace runtime
