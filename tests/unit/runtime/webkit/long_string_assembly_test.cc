// Gathering one call's long strings from their pieces, within bounds.
#include "runtime/webkit/long_string_assembly.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace runtime::webkit {
namespace {

// Units are counted as UTF-16 would count them. One-, two- and three-byte UTF-8 sequences each
// count as one unit, and a four-byte sequence counts as two. Five bytes of a two-byte and a
// three-byte sequence therefore give 2.
TEST(LongStringAssemblyTest, CountsUTF16UnitsOfUTF8) {
  EXPECT_EQ(utf16Units(""), 0u);
  EXPECT_EQ(utf16Units("abc"), 3u);
  EXPECT_EQ(utf16Units("\xC3\xA9\xE2\x82\xAC"), 2u);    // é €
  EXPECT_EQ(utf16Units("\xF0\x9F\x98\x80" "a"), 3u);    // a surrogate pair and one more
}

// One step of a page's sending: begin a string (units, firstOfCall) or append a piece.
struct Step {
  // This field picks whether the loop calls begin or append. units and firstOfCall matter only to
  // a begin, and piece matters only to an append.
  bool begin;
  double units = 0;
  bool firstOfCall = false;
  std::string piece;
};
Step begin(double units, bool firstOfCall = false) { return {true, units, firstOfCall, {}}; }
Step piece(std::string text) { return {false, 0, false, std::move(text)}; }

// Step results are ignored, and only take() reports the outcome. A refusal stays in force through
// later pieces until a begin with firstOfCall starts the next call. For example, announcing 1 unit
// and sending "xy" is refused, then begin(1, true) starts over and "z" is taken. Announced lengths
// of one call add up against the bound.
TEST(LongStringAssemblyTest, TakesWholeStringsAndRefusesWhatBreaksABound) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> taken;  // when the call goes through
    const char* refusal;             // a word of the refusal otherwise
  };
  const Case cases[] = {
      {"one string in pieces", {begin(5, true), piece("ab"), piece("cde")}, {"abcde"}, nullptr},
      {"two strings", {begin(2, true), piece("ab"), begin(1), piece("c")}, {"ab", "c"}, nullptr},
      {"a surrogate pair counts two", {begin(3, true), piece("\xF0\x9F\x98\x80" "a")}, {"\xF0\x9F\x98\x80" "a"}, nullptr},
      {"a new call drops what the last left", {begin(9, true), piece("stale"), begin(1, true), piece("x")}, {"x"}, nullptr},
      {"a new call clears a refusal", {begin(1, true), piece("xy"), begin(1, true), piece("z")}, {"z"}, nullptr},
      {"nothing sent", {}, {}, nullptr},
      {"past the announced length", {begin(2, true), piece("ab"), piece("c")}, {}, "longer"},
      {"short of the announced length", {begin(3, true), piece("ab")}, {}, "shorter"},
      {"a piece before any first piece", {piece("ab")}, {}, "before"},
      {"a length that is not one", {begin(0.5, true)}, {}, "not a length"},
      {"a negative length", {begin(-1, true)}, {}, "not a length"},
      {"not a number", {begin(std::nan(""), true)}, {}, "not a length"},
      {"announced past the bound", {begin(1e9, true)}, {}, "256 MiB"},
      {"announced together past the bound",
       {begin(LongStringAssembly::kMaxBytes / 2, true), begin(LongStringAssembly::kMaxBytes / 2), begin(1)}, {}, "256 MiB"},
      {"pieces after a refusal stay refused", {begin(1, true), piece("xy"), begin(1), piece("z")}, {}, "longer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LongStringAssembly assembly;
    for (const auto& step : c.steps) {
      if (step.begin) {
        (void)assembly.begin(step.units, step.firstOfCall);
      } else {
        (void)assembly.append(step.piece);
      }
    }
    auto taken = assembly.take();
    if (c.refusal) {
      ASSERT_FALSE(taken.has_value());
      EXPECT_NE(taken.error().find(c.refusal), std::string::npos) << taken.error();
    } else {
      ASSERT_TRUE(taken.has_value()) << taken.error();
      EXPECT_EQ(*taken, c.taken);
    }
    // take() starts over whether it succeeds or refuses. A second take with nothing sent succeeds
    // with no strings.
    EXPECT_EQ(assembly.heldBytes(), 0u) << "taking starts over";
    EXPECT_TRUE(assembly.take().has_value()) << "the next call starts clean";
  }
}

// Four strings of kMaxBytes/4 units each announce kMaxBytes units in total, but three-byte text
// needs three times that many bytes. The byte bound must therefore stop the call before the unit
// count is reached, and no more than kMaxBytes may be held after any string.
TEST(LongStringAssemblyTest, TheBytesOfOneCallAreBoundedEvenForTextOfThreeBytesAUnit) {
  LongStringAssembly assembly;
  std::string euros;
  for (int i = 0; i < (1 << 20); ++i) euros += "\xE2\x82\xAC";
  const std::size_t units = LongStringAssembly::kMaxBytes / 4;
  std::optional<std::string> refusal;
  for (int s = 0; s < 4 && !refusal; ++s) {
    refusal = assembly.begin(static_cast<double>(units), s == 0);
    // Each append sends 1<<20 units, which is 3<<20 bytes.
    for (std::size_t sent = 0; sent < units && !refusal; sent += 1 << 20) refusal = assembly.append(euros);
    EXPECT_LE(assembly.heldBytes(), LongStringAssembly::kMaxBytes);
  }
  ASSERT_TRUE(refusal);
  EXPECT_NE(refusal->find("256 MiB"), std::string::npos) << *refusal;
  EXPECT_EQ(assembly.heldBytes(), 0u) << "a refused call's strings are dropped";
}

// An announcement reserves nothing. After kMaxBytes is announced and 1000 bytes arrive, less than
// 4096 bytes are held.
TEST(LongStringAssemblyTest, StorageGrowsWithWhatArrivedNotWithWhatWasAnnounced) {
  LongStringAssembly assembly;
  ASSERT_FALSE(assembly.begin(static_cast<double>(LongStringAssembly::kMaxBytes), true));
  ASSERT_FALSE(assembly.append(std::string(1000, 'a')));
  EXPECT_LT(assembly.heldBytes(), 4096u);
  // Text of one byte a unit ends in storage of its own length.
  LongStringAssembly exact;
  ASSERT_FALSE(exact.begin(3 << 20, true));
  // Six pieces of 512 KiB come to exactly 3<<20 bytes, so the check expects no slack beyond what
  // arrived.
  for (int i = 0; i < 6; ++i) ASSERT_FALSE(exact.append(std::string(512 * 1024, 'b')));
  EXPECT_EQ(exact.heldBytes(), 3u << 20);
}

TEST(LongStringAssemblyTest, OneCallHoldsABoundedNumberOfStrings) {
  LongStringAssembly assembly;
  std::optional<std::string> refusal;
  // The loop makes kMaxStrings + 1 begins and stops at the first refusal, so the last begin is the
  // one that must be refused.
  for (std::size_t i = 0; i <= LongStringAssembly::kMaxStrings && !refusal; ++i) refusal = assembly.begin(1, i == 0);
  ASSERT_TRUE(refusal);
  EXPECT_NE(refusal->find("4096"), std::string::npos) << *refusal;
}

}  // namespace
}  // namespace runtime::webkit
