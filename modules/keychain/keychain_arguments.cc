/*
 * Checks the key and value arguments of keychain calls, measuring lengths in UTF-16 units so the
 * limits match the length the page sees.
 */
#include "modules/keychain/keychain_arguments.h"

#include <glib.h>

namespace keychain {

std::size_t utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte belongs to the character before it
    // Example: "a€😀" is 1+3+4 bytes with lead bytes 0x61, 0xE2 and 0xF0, which count 1+1+2 = 4
    // units.
    units += byte >= 0xF0 ? 2 : 1;        // a four-byte sequence is a surrogate pair in UTF-16
  }
  return units;
}

std::expected<std::string, std::string> keyArgument(const runtime::Value& key) {
  constexpr const char* kLengthMessage = "Keychain key must be a string of 1 to 256 characters";
  if (!key.is_string()) return std::unexpected(kLengthMessage);
  const auto& text = key.get_ref<const std::string&>();
  const std::size_t length = utf16Length(text);
  // Counted before the UTF-8 check, so malformed bytes are counted by their lead bytes here and
  // then refused below.
  if (length < 1 || length > kMaxKeyLength) return std::unexpected(kLengthMessage);
  if (text.find('\0') != std::string::npos) return std::unexpected("Keychain key must not contain NUL characters");
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) return std::unexpected("Keychain key must be valid text");
  return text;
}

std::expected<void, std::string> checkValueArgument(const runtime::Value& value) {
  // A non-string and an over-long string get the same message.
  if (!value.is_string() || utf16Length(value.get_ref<const std::string&>()) > kMaxValueLength) {
    return std::unexpected("Keychain value must be a string of at most 65536 characters");
  }
  return {};
}

}  // namespace keychain
