/*
 * Builds the update package's file name from whatever version value the page sends, and reads a
 * leading integer from text by hand, with fixed rules that ignore the process's locale and never
 * throw.
 */
#include "modules/app_update/update_names.h"

#include <limits>
#include <string_view>

namespace {

constexpr std::string_view kAllowedVersionCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-";
constexpr const char* kFallbackVersion = "update";

// The white space a C-locale reading skips, whatever the process's locale.
bool isLeadingSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string TNSanitizedUpdateVersion(const runtime::Value& version) {
  if (!version.is_string()) return kFallbackVersion;
  std::string kept;
  for (const char c : version.get_ref<const std::string&>()) {
    if (kAllowedVersionCharacters.find(c) != std::string_view::npos) kept.push_back(c);
  }
  // A version such as "/ /" keeps no characters and so falls back to the fixed name.
  return kept.empty() ? kFallbackVersion : kept;
}

std::string TNUpdateFileName(const std::string& sanitizedVersion) {
  return "TallyNest.AI-linux-" + sanitizedVersion + ".deb";
}

std::int64_t TNIntegerValue(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && isLeadingSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulated as a negative number, whose range reaches one further than the positive one.
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // value * 10 - digit stays at or above kMin exactly when value >= (kMin + digit) / 10; for
    // digit 8 that bound is -922337203685477580, which still reaches kMin itself, while one more
    // digit clamps.
    if (value < (kMin + digit) / 10) return negative ? kMin : std::numeric_limits<std::int64_t>::max();
    value = value * 10 - digit;
  }
  if (negative) return value;
  // "9223372036854775808" without a sign ends at kMin, whose negation does not fit, so it reads as
  // the largest value instead.
  return value == kMin ? std::numeric_limits<std::int64_t>::max() : -value;
}
