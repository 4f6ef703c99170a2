#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/base/glib_ptr.h"

namespace platform {

// A file that is written before it gets a name: made with O_TMPFILE where the file system has it,
// so a process that ends before giveName() or replace() leaves nothing behind; elsewhere a hidden
// file (".tn-unnamed-…") that the destructor removes. Its open description holds a lock on it
// until it closes, so a process that ends mid-write leaves a hidden file that no one holds, which
// removeUnnamedFileLeftovers() (unnamed_file_leftovers.h) removes at the next download into that
// folder. Move-only; one thread at a time.
//
//   auto file = platform::UnnamedFile::create(folder, 0644);
//   file->writeAll(bytes, size);  file->sync();
//   auto path = file->giveName(folder, ".part-");  // a fresh name, never an existing file
//   // or, to put it in place of folder/name whether or not that exists:
//   file->replace(folder + "/name");
class UnnamedFile {
 public:
  static std::expected<UnnamedFile, Error> create(const std::string& directory, mode_t mode);

  UnnamedFile(UnnamedFile&& other) noexcept;
  UnnamedFile& operator=(UnnamedFile&& other) noexcept;
  UnnamedFile(const UnnamedFile&) = delete;
  UnnamedFile& operator=(const UnnamedFile&) = delete;
  ~UnnamedFile();

  int fd() const { return fd_; }

  // Writes every byte, going on after short writes and interruptions.
  std::expected<void, Error> writeAll(const char* data, std::size_t size);
  // Copies the whole of another open file (from its start) into this one.
  std::expected<void, Error> copyFrom(int sourceFd);
  std::expected<void, Error> sync();

  // From now on every byte writeAll() writes is also hashed with SHA-256, as it goes, so a
  // download is checked without reading it back.
  void hashWrittenBytes();
  // The lower-case hex SHA-256 of the bytes written since hashWrittenBytes(); none without it.
  // Ends the hashing: later writes are not counted.
  std::optional<std::string> writtenSha256();

  // Likewise with BLAKE2b-512 (its 64-byte output), the hash a prehashed signature signs, so a
  // signed download is verified without reading it back. Independent of the SHA-256.
  void hashWrittenBytesWithBlake2b512();
  // The 64-byte BLAKE2b-512 of the bytes written since hashWrittenBytesWithBlake2b512(); none
  // without it. Ends that hashing.
  std::optional<std::array<unsigned char, 64>> writtenBlake2b512();

  // Links the file under directory/prefix plus six random characters and returns that path; the
  // caller then owns the name. The descriptor stays open until this object goes. In a folder
  // that takes no hard links the contents go into a hidden file there first, which is renamed
  // to the fresh name, never over an existing one.
  std::expected<std::string, Error> giveName(const std::string& directory, const std::string& prefix);

  // Gives the file the name path unless something already has it (an EEXIST error; what is there
  // is kept). The descriptor stays open until this object goes.
  std::expected<void, Error> placeIfAbsent(const std::string& path);

  // Puts the file at path in one step, whatever was there: it gets a fresh hidden name beside
  // path, which is renamed over path, and the folder is flushed so the new name lasts. path must
  // be in the folder the file was created in. On failure path keeps what it held and no hidden
  // name is left. Flushing the contents first (sync()) is left to the caller.
  std::expected<void, Error> replace(const std::string& path);

 private:
  UnnamedFile(int fd, std::string fallbackPath) : fd_(fd), fallbackPath_(std::move(fallbackPath)) {}
  void release();
  // Moves the contents into a new hidden file in directory, which this object holds from then on.
  std::expected<void, Error> becomeHidden(const std::string& directory);

  int fd_ = -1;
  // Set when the file system has no O_TMPFILE, or the folder took no link: the hidden name the
  // file has meanwhile.
  std::string fallbackPath_;
  GChecksumPtr checksum_;  // set by hashWrittenBytes()
  struct Blake2bState;
  struct Blake2bStateDeleter {
    void operator()(Blake2bState* state) const;
  };
  std::unique_ptr<Blake2bState, Blake2bStateDeleter> blake2b_;  // set by hashWrittenBytesWithBlake2b512()
};

// The call that links a file to a further name, ::linkat unless a test gives another (nullptr
// restores it), so that a folder refusing hard links can be played on any file system.
using LinkFunction = int (*)(int fromFolder, const char* from, int toFolder, const char* to, int flags);
void setLinkFunctionForTesting(LinkFunction function);

// The call that opens an unnamed file in a folder, ::open(folder, O_TMPFILE | flags, mode) unless a
// test gives another (nullptr restores it), so that a file system refusing O_TMPFILE can be played
// on any.
using OpenUnnamedFunction = int (*)(const char* folder, int flags, mode_t mode);
void setOpenUnnamedFunctionForTesting(OpenUnnamedFunction function);

}  // namespace platform
