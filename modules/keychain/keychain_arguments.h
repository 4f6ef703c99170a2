#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace keychain {

inline constexpr std::size_t kMaxKeyLength = 256;
inline constexpr std::size_t kMaxValueLength = 65536;

inline constexpr const char* kBadKeyCode = "E_BAD_KEY";
inline constexpr const char* kBadValueCode = "E_BAD_VALUE";
inline constexpr const char* kUnavailableCode = "E_KEYCHAIN_UNAVAILABLE";

// The length the page sees (JavaScript's `length`): UTF-16 code units of the UTF-8 text, two for
// each character beyond the Basic Multilingual Plane. Any thread.
std::size_t utf16Length(std::string_view utf8);

// The key of a call, or the message of its E_BAD_KEY: a string of 1 to 256 UTF-16 units that is
// valid UTF-8 and holds no NUL (an attribute and a label on the bus carry neither). Any thread.
std::expected<std::string, std::string> keyArgument(const runtime::Value& key);

// None when value is a string of at most 65,536 UTF-16 units, else the message of its
// E_BAD_VALUE. Any thread.
std::expected<void, std::string> checkValueArgument(const runtime::Value& value);

}  // namespace keychain
