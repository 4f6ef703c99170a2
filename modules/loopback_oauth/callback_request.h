#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace loopback_oauth {

// The most bytes of one request that are read; a request that reaches it is refused.
inline constexpr std::size_t kReceiveCap = 16384;

// True when data holds the end of a request header: CR LF CR LF, or LF LF, anywhere. Fewer than
// four bytes never count. Rescans the whole buffer on every call. Any thread.
bool TNDataContainsHeaderTerminator(std::span<const std::uint8_t> data);

// One of the four fixed answers the listener gives.
struct HttpAnswer {
  std::int64_t statusCode;
  std::string_view reason;
  std::string_view html;
};

extern const HttpAnswer kBadRequestAnswer;
extern const HttpAnswer kMethodNotAllowedAnswer;
extern const HttpAnswer kNotFoundAnswer;
extern const HttpAnswer kSignInCompleteAnswer;

// What to do with the bytes received on one connection.
struct RequestJudgement {
  HttpAnswer answer;
  // For the callback only: the query of the request target from its first "?", exactly as sent
  // ("" when it has none), to be appended to the redirect URI.
  std::optional<std::string> callbackQuery;
};

// Judges everything received on one connection against the active callback path: 400 for a
// request that is empty, capped, unfinished, not UTF-8 or not "METHOD TARGET HTTP/1.x"; 405 for a
// method other than GET; 404 for another path; 200 and the query for the callback. Never throws
// for any bytes (only on allocation failure). Any thread.
RequestJudgement judgeCallbackRequest(std::span<const std::uint8_t> received, std::string_view callbackPath);

// The full response for an answer: status line, Content-Type, Content-Length (UTF-8 bytes of the
// page), Cache-Control, Connection, blank line, page. Any thread.
std::string formatHTTPResponse(std::int64_t statusCode, std::string_view reason, std::string_view html);

// Strict UTF-8: no overlong forms, surrogates or code points past U+10FFFF; NUL is allowed.
bool isValidUTF8(std::span<const std::uint8_t> bytes);

}  // namespace loopback_oauth
