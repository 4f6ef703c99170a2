#include "modules/app_update/update_signature.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kKeyAlgorithm = "Ed";
constexpr std::string_view kHashedAlgorithm = "ED";
// A real signature file is a few hundred bytes; its trusted comment is one line of at most a few
// kilobytes. Anything much larger is no signature, and is not split or decoded.
constexpr std::size_t kMaxTextSize = 16 * 1024;

void initialiseSodium() {
  // Safe from any thread, any number of times; it fails only where no random source exists,
  // which verifying does not need.
  [[maybe_unused]] const int initialised = sodium_init();
}

// text as exactly N bytes of canonical, padded base64: the one encoding of those bytes.
template <std::size_t N>
std::optional<std::array<unsigned char, N>> decodeExactly(std::string_view text) {
  if (text.size() != sodium_base64_ENCODED_LEN(N, sodium_base64_VARIANT_ORIGINAL) - 1) return std::nullopt;
  std::array<unsigned char, N> bytes{};
  std::size_t length = 0;
  // No end pointer: a character that is not base64 anywhere fails the whole text; libsodium also
  // refuses padding bits that are not zero.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != N) {
    return std::nullopt;
  }
  return bytes;
}

// The four lines of a signature file, each without its line end ("\n" or "\r\n"); none when
// there are fewer, or more than line ends follow the fourth.
std::optional<std::array<std::string_view, 4>> fourLines(std::string_view text) {
  std::array<std::string_view, 4> lines;
  for (auto& line : lines) {
    const auto end = text.find('\n');
    line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; })) return std::nullopt;
  return lines;
}

bool startsWithBytes(const unsigned char* bytes, std::string_view prefix) {
  return std::memcmp(bytes, prefix.data(), prefix.size()) == 0;
}

}  // namespace

std::optional<TNUpdatePublicKey> TNParseUpdatePublicKey(std::string_view line) {
  initialiseSodium();
  const auto bytes = decodeExactly<2 + 8 + 32>(line);
  if (!bytes || !startsWithBytes(bytes->data(), kKeyAlgorithm)) return std::nullopt;
  TNUpdatePublicKey key;
  std::copy_n(bytes->begin() + 2, key.keyId.size(), key.keyId.begin());
  std::copy_n(bytes->begin() + 2 + 8, key.key.size(), key.key.begin());
  if (crypto_core_ed25519_is_valid_point(key.key.data()) != 1) return std::nullopt;
  return key;
}

std::expected<TNUpdateSignature, TNUpdateSignatureRefusal> TNCheckUpdateSignature(
    const TNUpdatePublicKey& key, std::string_view text, std::optional<std::string_view> trustedComment) {
  using enum TNUpdateSignatureRefusal;
  initialiseSodium();
  if (text.size() > kMaxTextSize) return std::unexpected(Unreadable);
  const auto lines = fourLines(text);
  if (!lines || !(*lines)[0].starts_with(kUntrustedPrefix) || !(*lines)[2].starts_with(kTrustedPrefix)) {
    return std::unexpected(Unreadable);
  }
  const auto signatureLine = decodeExactly<2 + 8 + 64>((*lines)[1]);
  const auto globalSignature = decodeExactly<64>((*lines)[3]);
  if (!signatureLine || !globalSignature) return std::unexpected(Unreadable);
  if (startsWithBytes(signatureLine->data(), kKeyAlgorithm)) return std::unexpected(Legacy);
  if (!startsWithBytes(signatureLine->data(), kHashedAlgorithm)) return std::unexpected(Unreadable);
  if (!std::equal(key.keyId.begin(), key.keyId.end(), signatureLine->begin() + 2)) return std::unexpected(OtherKey);

  TNUpdateSignature accepted{.publicKey = key};
  std::copy_n(signatureLine->begin() + 2 + 8, accepted.signature.size(), accepted.signature.begin());
  // The global signature binds the trusted comment to this signature: signature bytes, then the
  // comment's text as it stands after its prefix.
  const std::string_view comment = (*lines)[2].substr(kTrustedPrefix.size());
  std::vector<unsigned char> signedText(accepted.signature.begin(), accepted.signature.end());
  signedText.insert(signedText.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(globalSignature->data(), signedText.data(), signedText.size(), key.key.data()) !=
      0) {
    return std::unexpected(CommentNotSigned);
  }
  if (!trustedComment || comment != *trustedComment) return std::unexpected(OtherVersion);
  return accepted;
}

bool TNUpdateSignatureSignsDigest(const TNUpdateSignature& signature, const TNBlake2b512Digest& digest) {
  initialiseSodium();
  return crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                     signature.publicKey.key.data()) == 0;
}
