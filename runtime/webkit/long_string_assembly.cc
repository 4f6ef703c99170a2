#include "runtime/webkit/long_string_assembly.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <utility>

namespace runtime::webkit {
namespace {

constexpr const char* kTooMuch = "The long strings of one call exceed 256 MiB";
constexpr const char* kTooMany = "One call has more than 4096 long strings";
constexpr const char* kTooLong = "A long string is longer than its announced length";
constexpr const char* kTooShort = "A long string is shorter than its announced length";
constexpr const char* kBadLength = "A long string's announced length is not a length";
constexpr const char* kNoString = "A piece of a long string came before its first piece";

// Asks for huge pages under a long string's storage: filling tens of MiB of fresh memory a page
// of 4 KiB at a time costs a fault each, which on the main thread adds up.
void preferHugePages(std::string& text) {
  const std::uintptr_t pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
  const std::uintptr_t first = (begin + pageSize - 1) & ~(pageSize - 1);
  const std::uintptr_t end = (begin + text.capacity()) & ~(pageSize - 1);
  // Only a hint: a kernel without transparent huge pages says no, and nothing changes.
  if (end > first) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

static_assert(LongStringAssembly::kMaxBytes == 256u << 20 && LongStringAssembly::kMaxStrings == 4096,
              "the refusal texts name the bounds");

}  // namespace

std::size_t utf16Units(std::string_view utf8) {
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    units += (byte & 0xC0) != 0x80;
    units += byte >= 0xF0;
  }
  return units;
}

std::optional<std::string> LongStringAssembly::refuse(std::string why) {
  strings_ = {};
  announced_ = 0;
  bytes_ = 0;
  refused_ = std::move(why);
  return refused_;
}

std::optional<std::string> LongStringAssembly::begin(double units, bool firstOfCall) {
  if (firstOfCall) clear();
  if (refused_) return refused_;
  if (!(units >= 1) || units != std::floor(units)) return refuse(kBadLength);
  // Every unit is at least one byte of UTF-8.
  if (units > static_cast<double>(kMaxBytes - announced_)) return refuse(kTooMuch);
  if (strings_.size() >= kMaxStrings) return refuse(kTooMany);
  const auto announced = static_cast<std::size_t>(units);
  announced_ += announced;
  strings_.push_back(Gathering{{}, announced, 0});
  return std::nullopt;
}

std::optional<std::string> LongStringAssembly::append(std::string_view utf8) {
  if (refused_) return refused_;
  if (strings_.empty()) return refuse(kNoString);
  Gathering& string = strings_.back();
  const std::size_t units = utf16Units(utf8);
  if (units > string.announced - string.units) return refuse(kTooLong);
  if (utf8.size() > kMaxBytes - bytes_) return refuse(kTooMuch);
  std::string& text = string.text;
  const std::size_t needed = text.size() + utf8.size();
  if (needed > text.capacity()) {
    // Doubling what has arrived, up to the announced length (the UTF-8 bytes of text in one
    // byte a unit, as Base64 is) while it has not yet been reached.
    std::size_t grown = 2 * text.capacity();
    if (text.capacity() < string.announced) grown = std::min(grown, string.announced);
    grown = std::min(std::max(grown, needed), kMaxBytes - (bytes_ - text.size()));
    try {
      // Into a fresh string: reserving in place would round up to twice the old storage.
      std::string larger;
      larger.reserve(grown);
      larger.append(text);
      text.swap(larger);
    } catch (const std::exception&) {
      return refuse(kTooMuch);
    }
    if (grown >= (2u << 20)) preferHugePages(text);
  }
  text.append(utf8);
  string.units += units;
  bytes_ += utf8.size();
  return std::nullopt;
}

std::expected<std::vector<std::string>, std::string> LongStringAssembly::take() {
  if (refused_) {
    std::string why = std::move(*refused_);
    clear();
    return std::unexpected(std::move(why));
  }
  for (const auto& string : strings_) {
    if (string.units != string.announced) {
      clear();
      return std::unexpected(kTooShort);
    }
  }
  std::vector<std::string> texts;
  texts.reserve(strings_.size());
  for (auto& string : strings_) texts.push_back(std::move(string.text));
  clear();
  return texts;
}

void LongStringAssembly::clear() {
  strings_ = {};
  announced_ = 0;
  bytes_ = 0;
  refused_.reset();
}

std::size_t LongStringAssembly::heldBytes() const {
  std::size_t held = 0;
  for (const auto& string : strings_) held += string.text.capacity();
  return held;
}

}  // namespace runtime::webkit
