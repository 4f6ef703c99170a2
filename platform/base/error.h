#pragma once

#include <string>

namespace platform {

// An error as platform calls report it: where it comes from, a code within that domain, and a
// sentence for people. Plain value; any thread.
struct Error {
  std::string domain;
  long code = 0;
  std::string localizedDescription;

  // The error for an errno value, described the way strerror does.
  static Error fromErrno(int errnoValue);

  bool operator==(const Error&) const = default;
};

inline constexpr const char* kPosixErrorDomain = "POSIX";

}  // namespace platform
