#include "platform/base/keychain.h"

#include <cstring>
#include <utility>

namespace platform {

namespace {

void wipe(std::string& bytes) {
  if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
  bytes.clear();
}

}  // namespace

SecretText::SecretText(std::string_view bytes) : bytes_(std::make_unique<std::string>(bytes)) {}

SecretText SecretText::takingFrom(std::string& source) {
  // A copy, then the source cleared where it lies: moving the string would leave a short one's
  // bytes behind in the source's inline buffer.
  SecretText text(source);
  wipe(source);
  return text;
}

SecretText::SecretText(SecretText&& other) noexcept : bytes_(std::move(other.bytes_)) {}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    clear();
    bytes_ = std::move(other.bytes_);
  }
  return *this;
}

void SecretText::clear() {
  if (!bytes_) return;
  wipe(*bytes_);
  bytes_.reset();
}

}  // namespace platform
