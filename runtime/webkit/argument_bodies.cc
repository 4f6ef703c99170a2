#include "runtime/webkit/argument_bodies.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <utility>

namespace runtime::webkit {
namespace {

constexpr const char* kTooMuch = "The long strings of one call exceed 256 MiB";
constexpr const char* kTooMany = "One call has more than 4096 long strings";
constexpr const char* kTooLong = "A long string is longer than its announced length";
constexpr const char* kOverlap = "Two bodies of a long string overlap";
constexpr const char* kTooFarAhead = "More than 32 MiB of a long string came ahead of a gap";
constexpr const char* kLengthsDiffer = "The bodies of a long string announce different lengths";
constexpr const char* kBadLength = "A long string's announced length is not a length";
constexpr const char* kEmpty = "A body of a long string is empty";
constexpr const char* kCallGone = "A body names a call that has already been sent";
constexpr const char* kMissing = "A long string of the call is missing";
constexpr const char* kIncomplete = "A long string of the call has a gap or ends short of its announced length";

static_assert(ArgumentBodies::kMaxBytes == 256u << 20 && ArgumentBodies::kMaxStrings == 4096 &&
                  ArgumentBodies::kMaxWaitingBytes == 32u << 20,
              "the refusal texts name the bounds");

// Into a fresh string: reserving in place would round up to twice the old storage.
void reserveExactly(std::string& text, std::size_t capacity) {
  std::string larger;
  larger.reserve(capacity);
  larger.append(text);
  text.swap(larger);
  // No huge-page hint: where the kernel compacts memory for hinted ranges on each fault, filling
  // the string took twice as long.
}

constexpr std::size_t kReadChunk = 256 * 1024;

std::string tooLarge(std::size_t limit) {
  return "A body of a long string is larger than " + std::to_string(limit >> 20) + " MiB";
}

// Reads the rest of a body onto the end of text, the body having started at `start`.
std::optional<std::string> readRest(std::string& text, std::size_t start, std::size_t limit,
                                    const ArgumentBodies::Read& read) {
  for (;;) {
    const std::size_t at = text.size();
    if (at - start > limit) return tooLarge(limit);
    std::expected<std::size_t, std::string> got = 0;
    text.resize_and_overwrite(at + kReadChunk, [&](char* data, std::size_t) {
      got = read(data + at, kReadChunk);
      return at + (got ? std::min(*got, kReadChunk) : 0);
    });
    if (!got) return std::move(got.error());
    if (*got == 0) return std::nullopt;
  }
}

}  // namespace

std::size_t utf16Units(std::string_view utf8) {
  // Text that is all ASCII (Base64 is) has a unit a byte: checked a word at a time, far faster
  // than the loop below.
  std::uint64_t high = 0;
  std::size_t at = 0;
  for (; at + 8 <= utf8.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, utf8.data() + at, sizeof word);
    high |= word;
  }
  for (; at < utf8.size(); ++at) high |= static_cast<unsigned char>(utf8[at]);
  if ((high & 0x8080808080808080ull) == 0) return utf8.size();
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    units += (byte & 0xC0) != 0x80;
    units += byte >= 0xF0;
  }
  return units;
}

void ArgumentBodies::drop() {
  strings_ = {};
  announced_ = 0;
  bytes_ = 0;
  waitingBytes_ = 0;
}

std::optional<std::string> ArgumentBodies::refuse(std::string why) {
  drop();
  refused_ = std::move(why);
  return refused_;
}

std::optional<std::string> ArgumentBodies::add(const Place& place, std::string_view utf8) {
  if (place.call < call_ || (place.call == call_ && taken_)) return kCallGone;
  if (place.call > call_) {
    clear();
    call_ = place.call;
  }
  if (refused_) return refused_;
  if (place.string >= kMaxStrings) return refuse(kTooMany);
  // Every unit is at least one byte of UTF-8.
  if (place.length == 0 || place.length > kMaxBytes) return refuse(place.length == 0 ? kBadLength : kTooMuch);
  if (place.string >= strings_.size()) strings_.resize(place.string + 1);
  Gathering& string = strings_[place.string];
  if (string.length == 0) {
    if (place.length > kMaxBytes - announced_) return refuse(kTooMuch);
    announced_ += place.length;
    string.length = place.length;
    // Address space only until written: the announced lengths of one call are bounded together.
    try {
      reserveExactly(string.text, place.length);
    } catch (const std::exception&) {
      return refuse(kTooMuch);
    }
  } else if (string.length != place.length) {
    return refuse(kLengthsDiffer);
  }
  const std::size_t units = utf16Units(utf8);
  if (auto refusal = check(string, place, utf8.size(), units)) return refusal;
  if (place.offset < string.units) return refuse(kOverlap);

  if (place.offset > string.units) {
    // Ahead of a gap: it waits, unless it overlaps a neighbour.
    const auto next = string.ahead.lower_bound(place.offset);
    if (next != string.ahead.end() && next->first < place.offset + units) return refuse(kOverlap);
    if (next != string.ahead.begin()) {
      const auto previous = std::prev(next);
      if (previous->first + previous->second.units > place.offset) return refuse(kOverlap);
    }
    if (utf8.size() > kMaxWaitingBytes - waitingBytes_) return refuse(kTooFarAhead);
    string.ahead.emplace(place.offset, Waiting{units, std::string(utf8)});
    waitingBytes_ += utf8.size();
    bytes_ += utf8.size();
    return std::nullopt;
  }

  if (auto refusal = append(string, utf8, units)) return refusal;
  return arrived(string, utf8.size());
}

std::optional<std::string> ArgumentBodies::check(const Gathering& string, const Place& place, std::size_t bytes,
                                                 std::size_t units) {
  if (units == 0) return refuse(kEmpty);
  if (place.offset > string.length || units > string.length - place.offset) return refuse(kTooLong);
  if (bytes > kMaxBytes - bytes_) return refuse(kTooMuch);
  return std::nullopt;
}

std::optional<std::string> ArgumentBodies::arrived(Gathering& string, std::size_t bytes) {
  bytes_ += bytes;
  // What waited for this gap follows.
  while (!string.ahead.empty() && string.ahead.begin()->first == string.units) {
    auto node = string.ahead.extract(string.ahead.begin());
    waitingBytes_ -= node.mapped().text.size();
    if (auto refusal = append(string, node.mapped().text, node.mapped().units)) return refusal;
  }
  return std::nullopt;
}

ArgumentBodies::Gathering* ArgumentBodies::nextInOrder(const Place& place) {
  if (place.call != call_ || taken_ || refused_ || place.string >= strings_.size()) return nullptr;
  Gathering& string = strings_[place.string];
  if (string.length == 0 || string.length != place.length || place.offset != string.units) return nullptr;
  return &string;
}

std::optional<std::string> ArgumentBodies::receive(const Place& place, std::size_t limit, const Read& read) {
  Gathering* next = nextInOrder(place);
  if (!next) {
    std::string body;
    // A body of the runtime script's usual size and the last read's chunk fit without a move.
    body.reserve(std::min<std::size_t>(limit, 1u << 20) + kReadChunk);
    if (auto failed = readRest(body, 0, limit, read)) return failed;
    return add(place, body);
  }
  std::string& text = next->text;
  const std::size_t start = text.size();
  // Into the room the string has, never past it: it was reserved for the announced length.
  for (;;) {
    const std::size_t at = text.size();
    if (at - start > limit) {
      text.resize(start);
      return tooLarge(limit);
    }
    const std::size_t room = std::min(text.capacity() - at, limit + 1 - (at - start));
    std::expected<std::size_t, std::string> got = 0;
    if (room == 0) {
      // Full: the end of the body, or text of more than a byte a unit, which takes add's way.
      char probe[4096];
      got = read(probe, sizeof probe);
      if (got && *got > 0) {
        std::string body(text, start);
        text.resize(start);
        body.append(probe, std::min(*got, sizeof probe));
        if (auto failed = readRest(body, 0, limit, read)) return failed;
        return add(place, body);
      }
    } else {
      text.resize_and_overwrite(at + room, [&](char* data, std::size_t) {
        got = read(data + at, room);
        return at + (got ? std::min(*got, room) : 0);
      });
    }
    if (!got) {
      text.resize(start);
      return std::move(got.error());
    }
    if (*got == 0) break;
  }
  const std::string_view body = std::string_view(text).substr(start);
  const std::size_t units = utf16Units(body);
  if (auto refusal = check(*next, place, body.size(), units)) return refusal;
  next->units += units;
  return arrived(*next, body.size());
}

std::optional<std::string> ArgumentBodies::append(Gathering& string, std::string_view utf8, std::size_t units) {
  std::string& text = string.text;
  if (text.size() + utf8.size() > text.capacity()) {
    // Text of more than one byte a unit outgrows the announced length: doubling what arrived.
    try {
      reserveExactly(text, std::min(std::max(2 * text.capacity(), text.size() + utf8.size()),
                                    kMaxBytes - (bytes_ - text.size()) + text.size()));
    } catch (const std::exception&) {
      return refuse(kTooMuch);
    }
  }
  text.append(utf8);
  string.units += units;
  return std::nullopt;
}

std::expected<std::vector<std::string>, std::string> ArgumentBodies::take(std::uint64_t call, std::size_t count) {
  if (call != call_ || taken_) {
    // Nothing of this call came; what came belongs to another call and stays for it.
    if (count == 0) return std::vector<std::string>();
    return std::unexpected(kMissing);
  }
  taken_ = true;
  if (refused_) {
    std::string why = std::move(*refused_);
    refused_.reset();
    drop();
    return std::unexpected(std::move(why));
  }
  std::expected<std::vector<std::string>, std::string> taken = std::vector<std::string>();
  if (strings_.size() != count) {
    taken = std::unexpected(strings_.size() < count ? kMissing : kIncomplete);
  } else {
    for (auto& string : strings_) {
      if (string.length == 0) {
        taken = std::unexpected(kMissing);
        break;
      }
      if (string.units != string.length) {
        taken = std::unexpected(kIncomplete);
        break;
      }
      taken->push_back(std::move(string.text));
    }
  }
  drop();
  return taken;
}

void ArgumentBodies::clear() {
  drop();
  refused_.reset();
  taken_ = false;
}

std::size_t ArgumentBodies::heldBytes() const {
  std::size_t held = 0;
  for (const auto& string : strings_) {
    held += string.text.capacity();
    for (const auto& [offset, waiting] : string.ahead) held += waiting.text.capacity();
  }
  return held;
}

}  // namespace runtime::webkit
