#include "platform/base/data.h"

#include "platform/base/glib_ptr.h"

#include "platform/base/unnamed_file.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>
#include <sys/mman.h>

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

namespace {

// The last group of strict text: how many bytes it gives and its value, or none when it breaks
// the rules. "xx==" gives 1 byte, "xxx=" 2, "xxxx" 3.
struct Tail {
  std::size_t bytes;
  std::uint32_t value;
};

std::optional<Tail> readTail(const unsigned char* last) {
  Tail tail{3, 0};
  if (last[3] == '=') {
    if (last[2] == '=') {
      tail = {1, kT0[last[0]] | kT1[last[1]]};
      if (tail.value & 0xffffu) return std::nullopt;  // unused bits must be zero
    } else {
      tail = {2, kT0[last[0]] | kT1[last[1]] | kT2[last[2]]};
      if (tail.value & 0xffu) return std::nullopt;
    }
  } else {
    tail.value = group(last);
  }
  if (tail.value & kInvalid) return std::nullopt;
  return tail;
}

// Decodes the groups before the last one into o and the last one after them; false when any
// byte is outside the alphabet (o then holds garbage).
bool decodeGroups(const unsigned char* in, const unsigned char* last, const Tail& tail, std::uint8_t* o) {
  std::uint32_t errors = 0;
  for (const unsigned char* p = in; p != last; p += 4, o += 3) {
    const std::uint32_t v = group(p);
    errors |= v;
    o[0] = static_cast<std::uint8_t>(v >> 16);
    o[1] = static_cast<std::uint8_t>(v >> 8);
    o[2] = static_cast<std::uint8_t>(v);
  }
  if (errors & kInvalid) return false;
  o[0] = static_cast<std::uint8_t>(tail.value >> 16);
  if (tail.bytes > 1) o[1] = static_cast<std::uint8_t>(tail.value >> 8);
  if (tail.bytes > 2) o[2] = static_cast<std::uint8_t>(tail.value);
  return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> base64DecodeStrict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return std::vector<std::uint8_t>{};

  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t groups = text.size() / 4;
  const unsigned char* last = in + (groups - 1) * 4;
  const auto tail = readTail(last);
  if (!tail) return std::nullopt;

  std::vector<std::uint8_t> out;
  out.reserve((groups - 1) * 3 + tail->bytes);
  adviseHugePages(out.data(), out.capacity());
  out.resize((groups - 1) * 3 + tail->bytes);
  if (!decodeGroups(in, last, *tail, out.data())) return std::nullopt;
  return out;
}

bool base64DecodeStrictInto(std::string_view text, std::vector<std::uint8_t>& out) {
  out.clear();
  if (text.size() % 4 != 0) return false;
  if (text.empty()) return true;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t groups = text.size() / 4;
  const unsigned char* last = in + (groups - 1) * 4;
  const auto tail = readTail(last);
  if (!tail) return false;
  out.resize((groups - 1) * 3 + tail->bytes);
  if (decodeGroups(in, last, *tail, out.data())) return true;
  out.clear();
  return false;
}

namespace {

// Whether every byte of [in, end) is in the alphabet. Branch-free over 16 bytes at a time through
// the compilers' portable vector types (SSE2, NEON or plain words, whatever the target has): the
// table lookups of the decoder are byte by byte and took as long as the decoding itself.
bool allInAlphabet(const unsigned char* in, const unsigned char* end) {
  std::uint32_t errors = 0;
#if defined(__GNUC__)
  using Bytes = unsigned char __attribute__((vector_size(16)));
  constexpr std::size_t kWidth = sizeof(Bytes);
  // Not in the alphabet: 0xff in a lane. Letters of either case are one range once bit 0x20 is
  // set; '+' (0x2b) and '/' (0x2f) are the only bytes that are '/' once bit 0x04 is set.
  const auto outside = [](Bytes v) -> Bytes {
    const Bytes letter = (Bytes)(((v | 0x20) - 'a') <= 25);
    const Bytes digit = (Bytes)((v - '0') <= 9);
    const Bytes sign = (Bytes)((v | 0x04) == '/');
    return ~(letter | digit | sign);
  };
  const auto load = [](const unsigned char* at) {
    Bytes v;
    std::memcpy(&v, at, sizeof v);
    return v;
  };
  Bytes bad{};
  for (; static_cast<std::size_t>(end - in) >= 4 * kWidth; in += 4 * kWidth) {
    bad |= outside(load(in)) | outside(load(in + kWidth)) | outside(load(in + 2 * kWidth)) |
           outside(load(in + 3 * kWidth));
  }
  for (; static_cast<std::size_t>(end - in) >= kWidth; in += kWidth) bad |= outside(load(in));
  std::uint64_t words[2];
  std::memcpy(words, &bad, sizeof words);
  errors = static_cast<std::uint32_t>((words[0] | words[1]) != 0) * kInvalid;
#endif
  for (; in != end; ++in) errors |= kT3[*in];
  return (errors & kInvalid) == 0;
}

// Whether every byte of [in, end) is in the alphabet, a long run split over a few threads: one
// core reads memory at a fraction of what the machine can, and an export's text is far larger
// than the caches.
bool allInAlphabetSplit(const unsigned char* in, const unsigned char* end) {
  constexpr std::size_t kPerThread = 8u << 20;
  constexpr std::size_t kMaxThreads = 6;
  const std::size_t length = static_cast<std::size_t>(end - in);
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads = std::min({kMaxThreads, cores, length / kPerThread});
  if (threads < 2) return allInAlphabet(in, end);
  const std::size_t piece = length / threads;
  std::array<bool, kMaxThreads> good{};
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  try {
    for (std::size_t i = 1; i < threads; ++i) {
      const unsigned char* from = in + i * piece;
      const unsigned char* to = i + 1 == threads ? end : from + piece;
      helpers.emplace_back([&good, i, from, to] { good[i] = allInAlphabet(from, to); });
    }
  } catch (const std::system_error&) {
    // No thread to be had: the pieces not started are checked on this one.
    for (std::size_t i = helpers.size() + 1; i < threads; ++i) {
      good[i] = allInAlphabet(in + i * piece, i + 1 == threads ? end : in + (i + 1) * piece);
    }
  }
  good[0] = allInAlphabet(in, in + piece);
  for (auto& helper : helpers) helper.join();
  return std::all_of(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(threads), [](bool g) { return g; });
}

}  // namespace

bool base64IsStrict(std::string_view text) {
  if (text.size() % 4 != 0) return false;
  if (text.empty()) return true;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* last = in + text.size() - 4;
  // Padding and unused bits matter only in the last group; before it, each byte is checked alone.
  return readTail(last) && allInAlphabetSplit(in, last);
}

std::expected<void, Error> writeAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  // Read and write for everyone the umask lets through, as any newly created file.
  auto file = UnnamedFile::create(folder.get(), 0666);
  if (!file) return std::unexpected(file.error());
  if (auto written = file->writeAll(reinterpret_cast<const char*>(bytes.data()), bytes.size()); !written) {
    return std::unexpected(written.error());
  }
  if (auto synced = file->sync(); !synced) return std::unexpected(synced.error());
  return file->replace(path);
}

}  // namespace platform
