#include "platform/base/unnamed_file.h"

#include <fcntl.h>
#include <glib.h>
#include <sodium.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/base/glib_ptr.h"
#include "platform/base/unnamed_file_leftovers.h"

namespace platform {

namespace {

std::unexpected<Error> lastError() { return std::unexpected(Error::fromErrno(errno)); }

std::string randomSuffix() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string suffix;
  for (std::size_t i = 0; i < kHiddenSuffixLength; ++i) {
    suffix.push_back(kAlphabet[g_random_int_range(0, sizeof kAlphabet - 1)]);
  }
  return suffix;
}

constexpr int kNameAttempts = 100;

std::atomic<LinkFunction> linkFunction{&::linkat};

int openUnnamed(const char* folder, int flags, mode_t mode) { return ::open(folder, O_TMPFILE | flags, mode); }
std::atomic<OpenUnnamedFunction> openUnnamedFunction{&openUnnamed};

int linkStep(const char* from, const char* to, int flags) {
  return linkFunction.load(std::memory_order_relaxed)(AT_FDCWD, from, AT_FDCWD, to, flags);
}

// What a folder without hard links answers (vfat, exFAT, some network shares); any other failure
// is a real one.
bool linksRefused(int error) { return error == EPERM || error == EOPNOTSUPP; }

// A new hidden file in directory that no one else has opened, held while it is written so that a
// later download into the folder leaves it alone.
std::expected<std::pair<int, std::string>, Error> createHidden(const std::string& directory, mode_t mode) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string path = directory + "/" + std::string(kUnnamedHiddenPrefix) + randomSuffix();
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno != EEXIST) return lastError();
      continue;
    }
    // Between the open and the lock, a removal of leftovers may have taken the fresh file for
    // one: it holds it now, or has removed it. Either way another name is tried.
    struct stat status {};
    if (holdWhileWritten(fd) != WriteHold::HeldElsewhere && ::fstat(fd, &status) == 0 && status.st_nlink > 0) {
      return std::pair{fd, std::move(path)};
    }
    ::close(fd);
  }
  return std::unexpected(Error::fromErrno(EEXIST));
}

// Makes a rename in folder durable; the rename has happened whatever this gives, so a failure
// loses nothing that was there before and is not reported.
void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::expected<UnnamedFile, Error> UnnamedFile::create(const std::string& directory, mode_t mode) {
  int fd = openUnnamedFunction.load(std::memory_order_relaxed)(directory.c_str(), O_RDWR | O_CLOEXEC, mode);
  if (fd >= 0) {
    // Held too: a name replace() or giveName() links to it is then held from its first moment.
    holdWhileWritten(fd);
    return UnnamedFile(fd, {});
  }
  // EISDIR and EOPNOTSUPP say the file system (or kernel) has no unnamed files.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return lastError();
  auto hidden = createHidden(directory, mode);
  if (!hidden) return std::unexpected(hidden.error());
  return UnnamedFile(hidden->first, std::move(hidden->second));
}

void setLinkFunctionForTesting(LinkFunction function) {
  linkFunction.store(function ? function : &::linkat, std::memory_order_relaxed);
}

void setOpenUnnamedFunctionForTesting(OpenUnnamedFunction function) {
  openUnnamedFunction.store(function ? function : &openUnnamed, std::memory_order_relaxed);
}

UnnamedFile::UnnamedFile(UnnamedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      fallbackPath_(std::move(other.fallbackPath_)),
      checksum_(std::move(other.checksum_)),
      blake2b_(std::move(other.blake2b_)) {
  other.fallbackPath_.clear();
}

UnnamedFile& UnnamedFile::operator=(UnnamedFile&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    fallbackPath_ = std::move(other.fallbackPath_);
    other.fallbackPath_.clear();
    checksum_ = std::move(other.checksum_);
    blake2b_ = std::move(other.blake2b_);
  }
  return *this;
}

UnnamedFile::~UnnamedFile() { release(); }

void UnnamedFile::release() {
  if (!fallbackPath_.empty()) ::unlink(fallbackPath_.c_str());
  fallbackPath_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void UnnamedFile::hashWrittenBytes() { checksum_.reset(g_checksum_new(G_CHECKSUM_SHA256)); }

std::optional<std::string> UnnamedFile::writtenSha256() {
  if (!checksum_) return std::nullopt;
  std::string digest = g_checksum_get_string(checksum_.get());
  checksum_.reset();
  return digest;
}

struct UnnamedFile::Blake2bState {
  crypto_generichash_state state;
};

void UnnamedFile::Blake2bStateDeleter::operator()(Blake2bState* state) const { delete state; }

void UnnamedFile::hashWrittenBytesWithBlake2b512() {
  // Picks the fastest implementation for this processor; safe from any thread, any number of
  // times. Should it fail, the portable implementation still hashes correctly.
  [[maybe_unused]] const int initialised = sodium_init();
  blake2b_.reset(new Blake2bState);
  // No key; crypto_generichash_init fails only for lengths out of range, and 64 is in range.
  crypto_generichash_init(&blake2b_->state, nullptr, 0, crypto_generichash_BYTES_MAX);
}

std::optional<std::array<unsigned char, 64>> UnnamedFile::writtenBlake2b512() {
  static_assert(crypto_generichash_BYTES_MAX == 64);
  if (!blake2b_) return std::nullopt;
  std::array<unsigned char, 64> digest{};
  crypto_generichash_final(&blake2b_->state, digest.data(), digest.size());
  blake2b_.reset();
  return digest;
}

std::expected<void, Error> UnnamedFile::writeAll(const char* data, std::size_t size) {
  // Hashed whole before writing: a failed write fails the file anyway.
  if (checksum_) g_checksum_update(checksum_.get(), reinterpret_cast<const guchar*>(data), static_cast<gssize>(size));
  if (blake2b_) crypto_generichash_update(&blake2b_->state, reinterpret_cast<const unsigned char*>(data), size);
  while (size > 0) {
    const ssize_t written = ::write(fd_, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

std::expected<void, Error> UnnamedFile::copyFrom(int sourceFd) {
  off_t offset = 0;
  for (;;) {
    const ssize_t sent = ::sendfile(fd_, sourceFd, &offset, 1 << 30);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    if (sent == 0) return {};
  }
}

std::expected<void, Error> UnnamedFile::sync() {
  if (::fsync(fd_) != 0) return lastError();
  return {};
}

std::expected<void, Error> UnnamedFile::becomeHidden(const std::string& directory) {
  struct stat status;
  if (::fstat(fd_, &status) != 0) return lastError();
  auto hidden = createHidden(directory, status.st_mode & 07777);
  if (!hidden) return std::unexpected(hidden.error());
  auto [fd, path] = std::move(*hidden);
  // Written from the start; the copy is flushed here, as the caller flushed the unnamed file.
  off_t offset = 0;
  for (;;) {
    const ssize_t sent = ::sendfile(fd, fd_, &offset, 1 << 30);
    if (sent > 0) continue;
    if (sent < 0 && errno == EINTR) continue;
    if (sent == 0 && ::fsync(fd) == 0) break;
    const int saved = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return std::unexpected(Error::fromErrno(saved));
  }
  ::close(fd_);
  fd_ = fd;
  fallbackPath_ = std::move(path);
  return {};
}

std::expected<void, Error> UnnamedFile::placeIfAbsent(const std::string& path) {
  if (fallbackPath_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (linkStep(self.c_str(), path.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
    if (!linksRefused(errno)) return lastError();
    // The folder takes no links: the file gets a hidden name there, and is renamed below.
    GCharPtr folder(g_path_get_dirname(path.c_str()));
    if (auto hidden = becomeHidden(folder.get()); !hidden) return std::unexpected(hidden.error());
  }
  // Linking, then unlinking the hidden name, works on file systems without RENAME_NOREPLACE.
  if (linkStep(fallbackPath_.c_str(), path.c_str(), 0) == 0) {
    ::unlink(fallbackPath_.c_str());
    fallbackPath_.clear();
    return {};
  }
  if (!linksRefused(errno)) return lastError();
  if (::renameat2(AT_FDCWD, fallbackPath_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) return lastError();
  fallbackPath_.clear();
  return {};
}

std::expected<std::string, Error> UnnamedFile::giveName(const std::string& directory, const std::string& prefix) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string path = directory + "/" + prefix + randomSuffix();
    auto placed = placeIfAbsent(path);
    if (placed) return path;
    if (placed.error().code != EEXIST) return std::unexpected(placed.error());
  }
  return std::unexpected(Error::fromErrno(EEXIST));
}

std::expected<void, Error> UnnamedFile::replace(const std::string& path) {
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  GCharPtr base(g_path_get_basename(path.c_str()));
  if (fallbackPath_.empty()) {
    // A dot-name, so a folder listing does not show the file before it is in place; marked as
    // ours, so that a leftover is told from the user's own dot-files.
    auto hidden = giveName(folder.get(), std::string(".") + base.get() + std::string(kReplacingMark));
    if (hidden) {
      if (::rename(hidden->c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(hidden->c_str());
        return std::unexpected(Error::fromErrno(saved));
      }
      syncFolder(folder.get());
      return {};
    }
    // A folder that took neither a link nor RENAME_NOREPLACE still has the file under a
    // hidden name of its own, which a plain rename puts in place.
    if (fallbackPath_.empty()) return std::unexpected(hidden.error());
  }
  // Already a hidden file in the folder: renamed in place; on failure it keeps its hidden name
  // until this object goes.
  if (::rename(fallbackPath_.c_str(), path.c_str()) != 0) return lastError();
  fallbackPath_.clear();
  syncFolder(folder.get());
  return {};
}

}  // namespace platform
