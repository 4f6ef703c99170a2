#include "platform/base/error.h"

#include <glib.h>

namespace platform {

Error Error::fromErrno(int errnoValue) {
  // g_strerror is thread-safe and always returns UTF-8.
  return Error{kPosixErrorDomain, errnoValue, g_strerror(errnoValue)};
}

}  // namespace platform
