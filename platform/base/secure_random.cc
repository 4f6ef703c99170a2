/*
 * Fills the buffer from getrandom(2), looping because a call may return fewer bytes than asked or
 * be interrupted by a signal.
 */
#include "platform/base/secure_random.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace platform {

std::expected<void, Error> secureRandomBytes(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      // A signal interrupted the call; bytes already filled are kept.
      if (errno == EINTR) continue;
      const int err = errno;
      explicit_bzero(out.data(), out.size());
      return std::unexpected(Error::fromErrno(err));
    }
    filled += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace platform
