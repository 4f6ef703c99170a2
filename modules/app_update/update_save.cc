#include "modules/app_update/update_save.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/glib_ptr.h"
#include "platform/base/unnamed_file.h"

namespace {

using platform::Error;

std::unexpected<Error> lastError() { return std::unexpected(Error::fromErrno(errno)); }

std::expected<void, Error> syncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return lastError();
  const int result = ::fsync(fd);
  const int saved = errno;
  ::close(fd);
  if (result != 0) return std::unexpected(Error::fromErrno(saved));
  return {};
}

// A fresh hidden name beside the destination that holds the moved file, or the error of the move.
std::expected<std::string, Error> moveBeside(const std::string& from, const std::string& folder,
                                             const std::string& prefix) {
  // The name must be new: rename would replace whatever is there.
  auto placeholder = platform::UnnamedFile::create(folder, 0644);
  if (!placeholder) return std::unexpected(placeholder.error());
  auto hidden = placeholder->giveName(folder, prefix);
  if (!hidden) return std::unexpected(hidden.error());
  if (::rename(from.c_str(), hidden->c_str()) != 0) {
    const int saved = errno;
    ::unlink(hidden->c_str());
    return std::unexpected(Error::fromErrno(saved));
  }
  return *hidden;
}

std::expected<std::string, Error> copyBeside(const std::string& from, const std::string& folder,
                                             const std::string& prefix) {
  const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return lastError();
  auto copy = platform::UnnamedFile::create(folder, 0644);
  std::expected<void, Error> written = copy ? copy->copyFrom(source) : std::unexpected(copy.error());
  ::close(source);
  if (!written) return std::unexpected(written.error());
  if (auto synced = copy->sync(); !synced) return std::unexpected(synced.error());
  return copy->giveName(folder, prefix);
}

}  // namespace

std::expected<void, Error> TNSaveDownloadedFile(const std::string& temporaryPath, const std::string& destinationPath) {
  platform::GCharPtr folderText(g_path_get_dirname(destinationPath.c_str()));
  platform::GCharPtr nameText(g_path_get_basename(destinationPath.c_str()));
  const std::string folder = folderText.get();
  const std::string prefix = std::string(".") + nameText.get() + ".";
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) return lastError();

  std::string hidden;
  if (auto moved = moveBeside(temporaryPath, folder, prefix)) {
    hidden = *moved;
    // The session keeps its temporary files private; the saved image is the user's, readable as
    // any download is.
    ::chmod(hidden.c_str(), 0644);
    if (auto synced = syncPath(hidden, O_RDONLY); !synced) {
      ::unlink(hidden.c_str());
      return std::unexpected(synced.error());
    }
  } else if (auto copied = copyBeside(temporaryPath, folder, prefix)) {
    hidden = *copied;
  } else {
    return std::unexpected(copied.error());
  }
  if (::rename(hidden.c_str(), destinationPath.c_str()) != 0) {
    const int saved = errno;
    ::unlink(hidden.c_str());
    return std::unexpected(Error::fromErrno(saved));
  }
  // The new name itself survives a crash only once the folder is on disk; a failure here loses
  // nothing that was there before, so it does not fail the save.
  (void)syncPath(folder, O_RDONLY | O_DIRECTORY);
  return {};
}
