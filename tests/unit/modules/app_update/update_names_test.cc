/*
 * Checks three helpers. The version sanitiser keeps only ASCII letters, digits, dot, underscore
 * and hyphen, and gives "update" when nothing is left or the value is not a string. The file-name
 * builder puts a version between a fixed prefix and a ".deb" suffix. The integer reader parses
 * leading digits and clamps at the 64-bit limits.
 */
#include "modules/app_update/update_names.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(UpdateNamesTest, VersionKeepsOnlyLettersDigitsDotUnderscoreAndHyphen) {
  struct Case {
    runtime::Value version;
    const char* sanitised;
  };
  // Null and a number give the fallback, like strings that keep nothing; "2.0 (build 7)" loses its
  // spaces and parentheses to become "2.0build7".
  const Case cases[] = {
      {"1.4.2-beta_3", "1.4.2-beta_3"},
      {"1.4.2 beta/3", "1.4.2beta3"},
      {"2.0 (build 7)", "2.0build7"},
      {"   ", "update"},
      {"", "update"},
      {nullptr, "update"},
      {12, "update"},
      {"/\\:*?", "update"},
      {"1.0\xC3\xA9", "1.0"},  // letters outside ASCII go too
      {"1.0\n", "1.0"},
  };
  for (const auto& c : cases) {
    // The replace error handler lets the trace print the case with invalid UTF-8 instead of
    // throwing; -1 asks for compact output.
    SCOPED_TRACE(c.version.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    EXPECT_EQ(TNSanitizedUpdateVersion(c.version), c.sanitised);
  }
}

TEST(UpdateNamesTest, FileNameCarriesTheVersion) {
  EXPECT_EQ(TNUpdateFileName("1.4.2"), "TallyNest.AI-linux-1.4.2.deb");
  EXPECT_EQ(TNUpdateFileName("update"), "TallyNest.AI-linux-update.deb");
}

TEST(UpdateNamesTest, IntegerReadingTakesTheLeadingDigits) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* text;
    std::int64_t value;
  };
  // Leading whitespace and one sign are accepted, reading stops at the first non-digit, and no
  // digits gives 0. Out-of-range text clamps: "9223372036854775808" is one above the maximum and
  // reads as kMax.
  const Case cases[] = {
      {"57", 57},           {"312", 312},        {"1.4", 1},
      {"b7", 0},            {"", 0},             {"  \t\n42", 42},
      {"+8", 8},            {"-8", -8},          {"- 8", 0},
      {"0012abc", 12},      {"++1", 0},          {"9223372036854775807", kMax},
      {"9223372036854775808", kMax},             {"-9223372036854775808", kMin},
      {"-99999999999999999999", kMin},           {"\xC2\xA0" "5", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TNIntegerValue(c.text), c.value);
  }
}

}  // namespace
