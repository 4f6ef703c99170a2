#pragma once

// The application shell's diagnostic log. Each entry goes twice: as a console line marked with
// the build stamp, and as a dated line appended to /tmp/tn-diag.log, so a launch that went
// wrong can be read afterwards even when the UI layer never appeared.
//
//   TNDiag("window frame=%@ visible=%d", frame, window->isVisible());
//
// The format takes printf-style placeholders; each one (%@, %d, %lu, ...) is filled with the
// text that describe() gives for the next argument, whatever the letter says. describe() covers
// strings, numbers (bool as 0/1), optionals, pointers and shared pointers (absent: "(null)"),
// JSON values, platform::URL and platform::Error; other types supply their own
// `std::string describe(const T&)` beside the type, found by argument-dependent lookup.
// Formatting never fails: a placeholder without an argument stays in the text as written, an
// argument without a placeholder is ignored, "%%" is a percent sign.
//
// Threads: meant for the main thread; it keeps no state, so another thread may call it too.
// It never throws, never reports failure, and never ends the program.

#include "platform/base/error.h"
#include "platform/base/url.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <chrono>
#include <concepts>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

inline constexpr std::string_view kTNBuildStamp = "TN-BUILD-20260802-C";

namespace tn::diag {

inline constexpr const char* kLogPath = "/tmp/tn-diag.log";
inline constexpr std::string_view kNull = "(null)";

inline std::string describe(std::string_view s) { return std::string(s); }
inline std::string describe(const std::string& s) { return s; }
inline std::string describe(const char* s) { return s ? std::string(s) : std::string(kNull); }
inline std::string describe(char* s) { return describe(static_cast<const char*>(s)); }
inline std::string describe(std::nullptr_t) { return std::string(kNull); }
inline std::string describe(std::nullopt_t) { return std::string(kNull); }
inline std::string describe(bool flag) { return flag ? "1" : "0"; }

template <std::integral T>
  requires(!std::same_as<T, bool>)
std::string describe(T value) {
  return std::to_string(value);
}

template <std::floating_point T>
std::string describe(T value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// A JSON string prints without quotes, null as "(null)", anything else as indented JSON (so a
// dictionary spans several lines, as its description would).
std::string describe(const nlohmann::json& value);
std::string describe(const platform::URL& url);
std::string describe(const platform::Error& error);

template <class T>
std::string describe(const std::optional<T>& value);
template <class T>
std::string describe(const T* pointer);
template <class T>
std::string describe(const std::shared_ptr<T>& pointer);
template <class T, class D>
std::string describe(const std::unique_ptr<T, D>& pointer);

template <class T>
std::string describeArgument(const T& value) {
  return describe(value);  // unqualified: finds the overloads above and the type's own by ADL
}

template <class T>
std::string describe(const std::optional<T>& value) {
  return value ? describeArgument(*value) : std::string(kNull);
}
template <class T>
std::string describe(const T* pointer) {
  return pointer ? describeArgument(*pointer) : std::string(kNull);
}
template <class T>
std::string describe(const std::shared_ptr<T>& pointer) {
  return describe(pointer.get());
}
template <class T, class D>
std::string describe(const std::unique_ptr<T, D>& pointer) {
  return describe(pointer.get());
}

// Fills the placeholders of format with the described arguments, in order.
std::string formatMessage(std::string_view format, std::span<const std::string> arguments);

// The file line: the UTC date as "2026-12-15 22:32:58 +0000", a space, the message, a line feed.
std::string fileLine(std::string_view message, std::chrono::system_clock::time_point when);

// Writes the console line, then appends the file line to logPath (creating the file when it is
// absent). The product always passes kLogPath; tests pass their own paths.
void logTo(const char* logPath, std::string_view message) noexcept;

}  // namespace tn::diag

template <class... Args>
void TNDiag(std::string_view format, const Args&... args) noexcept {
  std::string message;
  try {
    const std::array<std::string, sizeof...(Args)> described{tn::diag::describeArgument(args)...};
    message = tn::diag::formatMessage(format, described);
  } catch (...) {
    // Only running out of memory gets here; the bare format still says which step it was.
    try {
      message.assign(format);
    } catch (...) {
    }
  }
  tn::diag::logTo(tn::diag::kLogPath, message);
}
