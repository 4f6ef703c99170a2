// Gathering one call's long strings from request bodies that may arrive in any order, within
// bounds.
#include "runtime/webkit/argument_bodies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace runtime::webkit {
namespace {

using Place = ArgumentBodies::Place;

TEST(ArgumentBodiesTest, CountsUTF16UnitsOfUTF8) {
  EXPECT_EQ(utf16Units(""), 0u);
  EXPECT_EQ(utf16Units("abc"), 3u);
  EXPECT_EQ(utf16Units("\xC3\xA9\xE2\x82\xAC"), 2u);  // é €
  EXPECT_EQ(utf16Units("\xF0\x9F\x98\x80" "a"), 3u);  // a surrogate pair and one more
}

struct Body {
  Place place;
  std::string text;
};

constexpr std::size_t kLimit = 1u << 20;

// Hands text out to receive `chunk` bytes at a time (0: as much as it asks for), failing once
// `failAt` bytes are out.
ArgumentBodies::Read reading(std::string text, std::size_t chunk, std::size_t failAt = std::string::npos) {
  auto at = std::make_shared<std::size_t>(0);
  return [text = std::move(text), chunk, failAt, at](char* into, std::size_t room) -> std::expected<std::size_t, std::string> {
    if (*at >= failAt) return std::unexpected("unreadable");
    std::size_t count = std::min({room, text.size() - *at, failAt - *at});
    if (chunk != 0) count = std::min(count, chunk);
    text.copy(into, count, *at);
    *at += count;
    return count;
  };
}

TEST(ArgumentBodiesTest, TakesWholeStringsInAnyOrderAndRefusesWhatBreaksABound) {
  struct Case {
    const char* name;
    std::vector<Body> bodies;
    std::size_t count;               // strings the call asks for (call 1)
    std::vector<std::string> taken;  // when the call goes through
    const char* refusal;             // a word of the refusal otherwise
  };
  const std::size_t big = ArgumentBodies::kMaxBytes;
  const Case cases[] = {
      {"one string in order", {{{1, 0, 0, 5}, "ab"}, {{1, 0, 2, 5}, "cde"}}, 1, {"abcde"}, nullptr},
      {"one string out of order", {{{1, 0, 3, 6}, "def"}, {{1, 0, 0, 6}, "abc"}}, 1, {"abcdef"}, nullptr},
      {"three bodies backwards", {{{1, 0, 4, 6}, "ef"}, {{1, 0, 2, 6}, "cd"}, {{1, 0, 0, 6}, "ab"}}, 1, {"abcdef"},
       nullptr},
      {"two strings interleaved", {{{1, 1, 0, 2}, "xy"}, {{1, 0, 1, 2}, "b"}, {{1, 0, 0, 2}, "a"}}, 2, {"ab", "xy"},
       nullptr},
      {"a surrogate pair counts two", {{{1, 0, 0, 3}, "\xF0\x9F\x98\x80" "a"}}, 1, {"\xF0\x9F\x98\x80" "a"}, nullptr},
      {"text of three bytes a unit", {{{1, 0, 0, 2}, "\xE2\x82\xAC"}, {{1, 0, 1, 2}, "\xE2\x82\xAC"}}, 1,
       {"\xE2\x82\xAC\xE2\x82\xAC"}, nullptr},
      {"a later call drops an earlier one's", {{{1, 0, 0, 9}, "stale"}, {{2, 0, 0, 1}, "x"}}, 1, {}, "missing"},
      {"past the announced length", {{{1, 0, 0, 2}, "abc"}}, 1, {}, "longer"},
      {"a body starting past the end", {{{1, 0, 3, 2}, "a"}}, 1, {}, "longer"},
      {"overlapping the arrived text", {{{1, 0, 0, 4}, "ab"}, {{1, 0, 1, 4}, "bc"}}, 1, {}, "overlap"},
      {"the same body twice", {{{1, 0, 0, 4}, "ab"}, {{1, 0, 0, 4}, "ab"}}, 1, {}, "overlap"},
      {"overlapping one ahead of a gap", {{{1, 0, 2, 6}, "cd"}, {{1, 0, 3, 6}, "de"}}, 1, {}, "overlap"},
      {"overlapping one after it ahead of a gap", {{{1, 0, 3, 6}, "de"}, {{1, 0, 2, 6}, "cd"}}, 1, {}, "overlap"},
      {"a gap left", {{{1, 0, 0, 6}, "ab"}, {{1, 0, 4, 6}, "ef"}}, 1, {}, "gap"},
      {"short of the announced length", {{{1, 0, 0, 3}, "ab"}}, 1, {}, "short"},
      {"lengths that differ", {{{1, 0, 0, 4}, "ab"}, {{1, 0, 2, 5}, "cd"}}, 1, {}, "different"},
      {"a string not sent", {{{1, 1, 0, 1}, "b"}}, 2, {}, "missing"},
      {"fewer strings than asked", {{{1, 0, 0, 1}, "a"}}, 2, {}, "missing"},
      {"more strings than asked", {{{1, 0, 0, 1}, "a"}, {{1, 1, 0, 1}, "b"}}, 1, {}, "gap"},
      {"an empty body", {{{1, 0, 0, 1}, ""}}, 1, {}, "empty"},
      {"a length of none", {{{1, 0, 0, 0}, "a"}}, 1, {}, "not a length"},
      {"announced past the bound", {{{1, 0, 0, big + 1}, "a"}}, 1, {}, "256 MiB"},
      {"announced together past the bound", {{{1, 0, 0, big / 2}, "a"}, {{1, 1, 0, big / 2}, "a"}, {{1, 2, 0, 1}, "a"}},
       3, {}, "256 MiB"},
      {"too many strings", {{{1, ArgumentBodies::kMaxStrings, 0, 1}, "a"}}, 1, {}, "4096"},
      {"bodies after a refusal stay refused", {{{1, 0, 0, 1}, "xy"}, {{1, 1, 0, 1}, "z"}}, 2, {}, "longer"},
  };
  // Each case is given whole to add, and read through receive in one piece and a byte or two at a
  // time: each body gets the same answer, and so does the call.
  constexpr std::size_t kWhole = 0;
  for (const auto& c : cases) {
    for (const std::size_t chunk : {kWhole, std::size_t{1}, std::size_t{2}}) {
      SCOPED_TRACE(std::string(c.name) + ", read " + std::to_string(chunk) + " bytes at a time");
      ArgumentBodies added, received;
      for (const auto& body : c.bodies) {
        const auto answer = added.add(body.place, body.text);
        EXPECT_EQ(received.receive(body.place, kLimit, reading(body.text, chunk)), answer);
      }
      for (ArgumentBodies* bodies : {&added, &received}) {
        auto taken = bodies->take(1, c.count);
        if (c.refusal) {
          ASSERT_FALSE(taken.has_value());
          EXPECT_NE(taken.error().find(c.refusal), std::string::npos) << taken.error();
        } else {
          ASSERT_TRUE(taken.has_value()) << taken.error();
          EXPECT_EQ(*taken, c.taken);
        }
      }
    }
  }
}

// A body that is larger than the limit, or cannot be read to its end, is answered with why and
// changes nothing, wherever it falls: the string's first body, one in order (read straight onto the
// string), one ahead of a gap, one that fills the string to its announced length exactly, and one
// whose text outgrows the room reserved for it. The same body sent again completes the string.
TEST(ArgumentBodiesTest, ABodyThatCannotBeReadWholeChangesNothing) {
  struct Case {
    const char* name;
    std::vector<Body> before;  // taken as they come
    Body failing;              // fails, then is sent again and taken
    std::vector<Body> after;
    std::string taken;
  };
  const std::string big(kLimit, 'b');
  const std::string a36(36, 'a');
  const std::string euros = "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC";
  const Case cases[] = {
      {"the first body", {}, {{1, 0, 0, 4}, "abcd"}, {}, "abcd"},
      {"in order", {{{1, 0, 0, 6}, "ab"}}, {{1, 0, 2, 6}, "cd"}, {{{1, 0, 4, 6}, "ef"}}, "abcdef"},
      {"ahead of a gap", {{{1, 0, 0, 6}, "ab"}}, {{1, 0, 4, 6}, "ef"}, {{{1, 0, 2, 6}, "cd"}}, "abcdef"},
      // Past the short-string buffer, so that the room is the announced length exactly.
      {"filling the string", {{{1, 0, 0, 40}, a36}}, {{1, 0, 36, 40}, "cdef"}, {}, a36 + "cdef"},
      {"outgrowing its room", {{{1, 0, 0, 40}, a36}}, {{1, 0, 36, 40}, euros}, {}, a36 + euros},
      {"the limit exactly", {{{1, 0, 0, kLimit + 2}, "ab"}}, {{1, 0, 2, kLimit + 2}, big}, {}, "ab" + big},
  };
  for (const auto& c : cases) {
    for (const std::size_t chunk : {std::size_t{0}, std::size_t{1}}) {
      SCOPED_TRACE(std::string(c.name) + ", read " + std::to_string(chunk) + " bytes at a time");
      ArgumentBodies bodies;
      for (const auto& body : c.before) ASSERT_FALSE(bodies.receive(body.place, kLimit, reading(body.text, chunk)));
      const std::size_t held = bodies.heldBytes();
      // Failing at its last byte, and at its end.
      for (const std::size_t failAt : {c.failing.text.size() - 1, c.failing.text.size()}) {
        const auto failed = bodies.receive(c.failing.place, kLimit, reading(c.failing.text, chunk, failAt));
        ASSERT_TRUE(failed);
        EXPECT_EQ(*failed, "unreadable");
        EXPECT_EQ(bodies.heldBytes(), held);
      }
      const auto tooLarge = bodies.receive(c.failing.place, kLimit, reading(c.failing.text + std::string(kLimit, 'x'), chunk));
      ASSERT_TRUE(tooLarge);
      EXPECT_EQ(*tooLarge, "A body of a long string is larger than 1 MiB");
      EXPECT_EQ(bodies.heldBytes(), held);
      ASSERT_FALSE(bodies.receive(c.failing.place, kLimit, reading(c.failing.text, chunk)));
      for (const auto& body : c.after) ASSERT_FALSE(bodies.receive(body.place, kLimit, reading(body.text, chunk)));
      EXPECT_EQ(bodies.take(1, 1), (std::vector<std::string>{c.taken}));
    }
  }
}

TEST(ArgumentBodiesTest, ACallsStringsAreTakenOnceAndLaterBodiesForItAreRefused) {
  ArgumentBodies bodies;
  ASSERT_FALSE(bodies.add({3, 0, 0, 1}, "a"));
  ASSERT_TRUE(bodies.take(3, 1).has_value());
  EXPECT_EQ(bodies.heldBytes(), 0u);
  EXPECT_TRUE(bodies.add({3, 0, 0, 1}, "a")) << "its call has gone";
  EXPECT_TRUE(bodies.add({2, 0, 0, 1}, "a")) << "an earlier call";
  EXPECT_FALSE(bodies.take(3, 1).has_value());
  // The next call starts clean; a call without strings takes none and leaves the next one's be.
  ASSERT_FALSE(bodies.add({4, 0, 0, 1}, "b"));
  EXPECT_TRUE(bodies.take(9, 0).has_value());
  EXPECT_EQ(bodies.take(4, 1), (std::vector<std::string>{"b"}));
}

TEST(ArgumentBodiesTest, ARefusedCallsStringsAreDroppedAndItsCallRefusedForTheSameReason) {
  ArgumentBodies bodies;
  ASSERT_FALSE(bodies.add({1, 0, 0, 1 << 20}, std::string(1 << 19, 'a')));
  EXPECT_GE(bodies.heldBytes(), 1u << 19);
  const auto refusal = bodies.add({1, 0, 0, 1 << 20}, "a");
  ASSERT_TRUE(refusal);
  EXPECT_EQ(bodies.heldBytes(), 0u);
  const auto taken = bodies.take(1, 1);
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error(), *refusal);
}

TEST(ArgumentBodiesTest, TheBytesOfOneCallAreBoundedEvenForTextOfThreeBytesAUnit) {
  ArgumentBodies bodies;
  std::string euros;
  for (int i = 0; i < (1 << 20); ++i) euros += "\xE2\x82\xAC";
  const std::size_t length = ArgumentBodies::kMaxBytes / 4;
  std::optional<std::string> refusal;
  for (std::size_t s = 0; s < 4 && !refusal; ++s) {
    for (std::size_t at = 0; at < length && !refusal; at += 1 << 20) refusal = bodies.add({1, s, at, length}, euros);
    EXPECT_LE(bodies.heldBytes(), ArgumentBodies::kMaxBytes);
  }
  ASSERT_TRUE(refusal);
  EXPECT_NE(refusal->find("256 MiB"), std::string::npos) << *refusal;
  EXPECT_EQ(bodies.heldBytes(), 0u);
}

TEST(ArgumentBodiesTest, WhatComesAheadOfAGapIsBounded) {
  ArgumentBodies bodies;
  const std::string piece(1 << 20, 'p');
  std::optional<std::string> refusal;
  for (std::size_t at = 1; at < (64u << 20) && !refusal; at += piece.size()) {
    refusal = bodies.add({1, 0, at, 128u << 20}, piece);
  }
  ASSERT_TRUE(refusal);
  EXPECT_NE(refusal->find("32 MiB"), std::string::npos) << *refusal;
}

}  // namespace
}  // namespace runtime::webkit
