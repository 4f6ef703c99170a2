#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string_view>

// The publisher's signature of an update package, in minisign's formats: the public key is the
// base64 of "Ed", an 8-byte key id and a 32-byte Ed25519 key; a signature file is four lines,
//
//   untrusted comment: <anything>
//   base64("ED", key id, Ed25519 signature of the package's BLAKE2b-512)
//   trusted comment: <text>
//   base64(Ed25519 signature of the signature's 64 bytes followed by <text>)
//
// Both come from outside (the signature from the update service, the key from Info.json), so
// they are read strictly: exact lengths, canonical base64, nothing else accepted; no input throws.
// Ed25519 and base64 are libsodium's. Plain functions and values; any thread.

using TNEd25519Signature = std::array<unsigned char, 64>;
using TNBlake2b512Digest = std::array<unsigned char, 64>;

struct TNUpdatePublicKey {
  std::array<unsigned char, 8> keyId{};
  std::array<unsigned char, 32> key{};
};

// The key in the base64 line of a public key file, exactly that line; none for anything else
// (another algorithm, another length, a point that is no Ed25519 public key).
std::optional<TNUpdatePublicKey> TNParseUpdatePublicKey(std::string_view line);

// Why a signature was refused before the package was fetched.
enum class TNUpdateSignatureRefusal {
  Unreadable,        // not the four lines, or a line that does not decode to its length
  Legacy,            // signs the package itself rather than its hash ("Ed")
  OtherKey,          // made with a key whose id is not this key's
  CommentNotSigned,  // the global signature does not verify
  OtherVersion,      // signed, but its trusted comment is not the one asked for
};

// A signature that has passed every check that needs no package: what remains is the hash.
struct TNUpdateSignature {
  TNUpdatePublicKey publicKey;
  TNEd25519Signature signature{};
};

// Reads the text of a signature file and checks it against key, with the trusted comment that
// must be exactly trustedComment (none: no comment passes).
std::expected<TNUpdateSignature, TNUpdateSignatureRefusal> TNCheckUpdateSignature(
    const TNUpdatePublicKey& key, std::string_view text, std::optional<std::string_view> trustedComment);

// Whether signature signs a package whose BLAKE2b-512 is digest.
bool TNUpdateSignatureSignsDigest(const TNUpdateSignature& signature, const TNBlake2b512Digest& digest);
