// Fuzzes the reading of a publisher's signature file and of an update key, both outside input.
// The first byte picks which: even, the rest is a signature file checked against a key of this
// target's own for "version:1.4.2"; odd, the rest is a key line. A signature accepted must sign the
// one package this key ever signed (its seeds are in the corpus), since nothing else can pass
// without the secret key, which no one kept.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "modules/app_update/update_signature.h"

namespace {

// A key made for this target alone; its secret half was thrown away once the seeds were signed.
constexpr std::string_view kKeyLine = "RWRr71TvRodQ78hOVwSnrQiXjNC/mI/MXKHNHZ4dmRGOkXdgtaMDM/xH";
// BLAKE2b-512 of the package the seeds sign, the 13 bytes "package bytes".
constexpr std::string_view kPackageDigestHex =
    "e0241c4b3bfb4e169219a42ecca840d18e72acf8c49625cd8ed8bf51ed5d6bfb"
    "bc2d542b5a39c5f257c020c23409e87d13a4be55bbb5ba29f09f57861b519e3c";

void require(bool condition) {
  if (!condition) std::abort();
}

TNBlake2b512Digest packageDigest() {
  TNBlake2b512Digest digest{};
  const auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = nibble(kPackageDigestHex[2 * i]);
    const int low = nibble(kPackageDigestHex[2 * i + 1]);
    digest[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return digest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    const auto key = TNParseUpdatePublicKey(rest);
    if (key) require(rest.size() == kKeyLine.size());
    return 0;
  }
  static const auto key = TNParseUpdatePublicKey(kKeyLine);
  require(key.has_value());
  const auto accepted = TNCheckUpdateSignature(*key, rest, "version:1.4.2");
  if (accepted) {
    require(rest.find("\ntrusted comment: version:1.4.2") != std::string_view::npos);
    require(TNUpdateSignatureSignsDigest(*accepted, packageDigest()));
  }
  return 0;
}
