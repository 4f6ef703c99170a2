#include "platform/base/data.h"

#include "platform/base/glib_ptr.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {

// One table per position in a group of four: the 6-bit value already shifted into place, so a
// group decodes with four loads and three ORs. kInvalid marks bytes outside the alphabet
// (including '=' and white space); errors are ORed together and checked once at the end, since
// any error fails the whole input anyway.
constexpr std::uint32_t kInvalid = 0x80000000u;

constexpr int sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

constexpr std::array<std::uint32_t, 256> makeTable(int shift) {
  std::array<std::uint32_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const int v = sextet(static_cast<unsigned char>(c));
    table[c] = v < 0 ? kInvalid : static_cast<std::uint32_t>(v) << shift;
  }
  return table;
}

constexpr auto kT0 = makeTable(18);
constexpr auto kT1 = makeTable(12);
constexpr auto kT2 = makeTable(6);
constexpr auto kT3 = makeTable(0);

// Large outputs are fresh memory from mmap, and faulting it in 4 KiB at a time costs more than
// the decoding itself; transparent huge pages cut the faults 512-fold. Only advice: ignored
// where huge pages are off.
void adviseHugePages(void* start, std::size_t length) {
  constexpr std::uintptr_t kHuge = 2u << 20;
  if (length < 4 * kHuge) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(start) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(start) + length) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

inline std::uint32_t group(const unsigned char* in) { return kT0[in[0]] | kT1[in[1]] | kT2[in[2]] | kT3[in[3]]; }

}  // namespace

std::optional<std::vector<std::uint8_t>> base64DecodeStrict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return std::vector<std::uint8_t>{};

  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t groups = text.size() / 4;
  const unsigned char* last = in + (groups - 1) * 4;

  // The last group decides the output length: "xx==" gives 1 byte, "xxx=" 2, "xxxx" 3.
  std::size_t tailBytes = 3;
  std::uint32_t tail = 0;
  if (last[3] == '=') {
    if (last[2] == '=') {
      tailBytes = 1;
      tail = kT0[last[0]] | kT1[last[1]];
      if (tail & 0xffffu) return std::nullopt;  // unused bits must be zero
    } else {
      tailBytes = 2;
      tail = kT0[last[0]] | kT1[last[1]] | kT2[last[2]];
      if (tail & 0xffu) return std::nullopt;
    }
  } else {
    tail = group(last);
  }
  if (tail & kInvalid) return std::nullopt;

  std::vector<std::uint8_t> out;
  out.reserve((groups - 1) * 3 + tailBytes);
  adviseHugePages(out.data(), out.capacity());
  out.resize((groups - 1) * 3 + tailBytes);
  std::uint8_t* o = out.data();
  std::uint32_t errors = 0;
  for (const unsigned char* p = in; p != last; p += 4, o += 3) {
    const std::uint32_t v = group(p);
    errors |= v;
    o[0] = static_cast<std::uint8_t>(v >> 16);
    o[1] = static_cast<std::uint8_t>(v >> 8);
    o[2] = static_cast<std::uint8_t>(v);
  }
  if (errors & kInvalid) return std::nullopt;

  o[0] = static_cast<std::uint8_t>(tail >> 16);
  if (tailBytes > 1) o[1] = static_cast<std::uint8_t>(tail >> 8);
  if (tailBytes > 2) o[2] = static_cast<std::uint8_t>(tail);
  return out;
}

namespace {

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// Makes the rename itself durable; a failure here does not undo the write, so it is ignored.
void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::expected<void, Error> writeAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  GCharPtr base(g_path_get_basename(path.c_str()));
  // A dot-name so a folder listing does not show the half-written file as a real one.
  GCharPtr tmpl(g_build_filename(folder.get(), (std::string(".") + base.get() + ".XXXXXX").c_str(), nullptr));

  const int fd = g_mkstemp_full(tmpl.get(), O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(Error::fromErrno(errno));

  const auto fail = [&](int err) {
    ::unlink(tmpl.get());
    return std::unexpected(Error::fromErrno(err));
  };

  if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(err);
  }
  if (::close(fd) != 0 && errno != EINTR) return fail(errno);
  if (::rename(tmpl.get(), path.c_str()) != 0) return fail(errno);
  syncFolder(folder.get());
  return {};
}

}  // namespace platform
