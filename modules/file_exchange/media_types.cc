/*
 * Maps a file name's extension to a media type with a case-folded binary search over a fixed
 * table, falling back to a generic binary type.
 */
#include "modules/file_exchange/media_types.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr std::string_view kDefaultMediaType = "application/octet-stream";

// Sorted by extension, for a binary search.
constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kMediaTypes{{
    {"csv", "text/csv"},
    {"gif", "image/gif"},
    {"heic", "image/heic"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"json", "application/json"},
    {"ofx", "application/x-ofx"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"qfx", "application/vnd.intu.qfx"},
    {"qif", "application/x-qif"},
    {"qmtf", "application/octet-stream"},
    {"txt", "text/plain"},
    {"webp", "image/webp"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xml", "application/xml"},
}};

// Checked at compile time, so an entry added out of order fails the build rather than making
// lower_bound miss keys.
static_assert(std::ranges::is_sorted(kMediaTypes, {}, &std::pair<std::string_view, std::string_view>::first));

}  // namespace

std::string TNMediaTypeForExtension(std::string_view extension) {
  std::string key(extension);
  // The table's keys are ASCII, so folding ASCII letters finds every entry.
  std::ranges::transform(key, key.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  const auto it = std::ranges::lower_bound(kMediaTypes, std::string_view(key), {},
                                           &std::pair<std::string_view, std::string_view>::first);
  // lower_bound gives the first key not below the folded text: "JPG" folds to "jpg" and matches,
  // while "doc" lands on "gif", which differs, so it gets the default.
  if (it != kMediaTypes.end() && it->first == key) return std::string(it->second);
  return std::string(kDefaultMediaType);
}
