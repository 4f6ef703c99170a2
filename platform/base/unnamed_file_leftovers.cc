#include "platform/base/unnamed_file_leftovers.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

bool isSuffix(std::string_view text) {
  if (text.size() != kHiddenSuffixLength) return false;
  for (const char c : text) {
    if (!g_ascii_isalnum(c)) return false;
  }
  return true;
}

flock wholeFile(short type) {
  flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however far the file grows
  return lock;
}

// Removes name from folder if it is a leftover: opened without following links, checked, locked
// by this description (so no one holds it), and still the same file when it is unlinked.
void removeIfLeftover(int folder, const char* name) {
  const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {};
  flock lock = wholeFile(F_RDLCK);
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
      ::fcntl(fd, F_OFD_SETLK, &lock) == 0) {
    struct stat named {};
    if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
      ::unlinkat(folder, name, 0);
    }
  }
  // Closing the description ends its lock.
  ::close(fd);
}

}  // namespace

bool isUnnamedFileHiddenName(std::string_view name) {
  if (name.size() <= kHiddenSuffixLength) return false;
  const std::string_view suffix = name.substr(name.size() - kHiddenSuffixLength);
  const std::string_view stem = name.substr(0, name.size() - kHiddenSuffixLength);
  if (!isSuffix(suffix)) return false;
  if (stem == kUnnamedHiddenPrefix) return true;
  // "." + a name of at least one character + ".tn-".
  return stem.size() > kReplacingMark.size() + 1 && stem.front() == '.' && stem.ends_with(kReplacingMark);
}

WriteHold holdWhileWritten(int fd) {
  flock lock = wholeFile(F_WRLCK);
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return WriteHold::Held;
  return errno == EAGAIN || errno == EACCES ? WriteHold::HeldElsewhere : WriteHold::Unsupported;
}

void removeUnnamedFileLeftovers(const std::string& directory) {
  const int folder = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  if (GDir* listing = g_dir_open(directory.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(listing)) {
      if (isUnnamedFileHiddenName(name)) removeIfLeftover(folder, name);
    }
    g_dir_close(listing);
  }
  ::close(folder);
}

}  // namespace platform
