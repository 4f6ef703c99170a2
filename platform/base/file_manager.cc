/*
 * Carries out FileManager's operations with POSIX calls and GIO, turning errno values and GErrors
 * into an Error returned through std::expected. The downloads lookup reads the override under
 * mutex_, then falls back to GLib's user directories without the lock.
 */
#include "platform/base/file_manager.h"

#include "platform/base/glib_ptr.h"

#include <gio/gio.h>

#include <cerrno>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Keeps the GError's domain name, code and message; the caller still owns and frees error.
std::unexpected<Error> fromGError(const GError* error) {
  return std::unexpected(Error{g_quark_to_string(error->domain), error->code, error->message});
}

// With FTW_DEPTH a folder arrives as FTW_DP after its contents, so it is empty by then; a nonzero
// errno stops the walk and becomes nftw's result.
int removeEntry(const char* path, const struct stat*, int type, struct FTW*) {
  return (type == FTW_DP ? ::rmdir(path) : ::unlink(path)) == 0 ? 0 : errno;
}

}  // namespace

FileManager& FileManager::defaultManager() {
  static FileManager* const instance = new FileManager();
  return *instance;
}

bool FileManager::exists(const std::string& path) const {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

std::expected<void, Error> FileManager::remove(const std::string& path) {
  struct stat info;
  // lstat, so a link to a folder is unlinked as a link and never walked.
  if (::lstat(path.c_str(), &info) != 0) return std::unexpected(Error::fromErrno(errno));
  if (!S_ISDIR(info.st_mode)) {
    if (::unlink(path.c_str()) != 0) return std::unexpected(Error::fromErrno(errno));
    return {};
  }
  // Depth first, never following symbolic links, so a link inside the folder loses only itself.
  const int result = ::nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
  // A positive result is the errno removeEntry returned; -1 means nftw failed itself and set
  // errno. Entries removed before the failure stay removed.
  if (result != 0) return std::unexpected(Error::fromErrno(result > 0 ? result : errno));
  return {};
}

std::expected<void, Error> FileManager::move(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(Error::fromErrno(errno));
  return {};
}

std::expected<void, Error> FileManager::copy(const std::string& from, const std::string& to) {
  GObjectPtr<GFile> source(g_file_new_for_path(from.c_str()));
  GObjectPtr<GFile> destination(g_file_new_for_path(to.c_str()));
  GError* raw = nullptr;
  if (!g_file_copy(source.get(), destination.get(), G_FILE_COPY_OVERWRITE, nullptr, nullptr, nullptr, &raw)) {
    GErrorPtr error(raw);
    return fromGError(error.get());
  }
  return {};
}

std::vector<std::string> FileManager::downloadsDirectories() const {
  {
    std::lock_guard lock(mutex_);
    if (downloadsOverride_) {
      // An empty override names no folder and does not fall back.
      if (downloadsOverride_->empty()) return {};
      return {*downloadsOverride_};
    }
  }
  // The user's XDG download folder when there is one, else the one browsers fall back to.
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (dir && *dir) return {dir};
  const char* home = g_get_home_dir();
  if (!home || !*home) return {};
  GCharPtr fallback(g_build_filename(home, "Downloads", nullptr));
  return {fallback.get()};
}

void FileManager::setDownloadsDirectoryOverride(std::optional<std::string> dir) {
  std::lock_guard lock(mutex_);
  downloadsOverride_ = std::move(dir);
}

}  // namespace platform
