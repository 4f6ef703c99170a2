#pragma once

#include "platform/base/error.h"

#include <cstdint>
#include <expected>
#include <span>

namespace platform {

// Fills out with bytes from the kernel's cryptographic generator (getrandom(2)). On failure the
// buffer is cleared and the error returned; a partly filled buffer is never handed back.
// Any thread.
std::expected<void, Error> secureRandomBytes(std::span<std::uint8_t> out);

}  // namespace platform
