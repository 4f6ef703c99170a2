#include "modules/loopback_oauth/callback_request.h"

#include <algorithm>
#include <array>

#include "platform/base/url.h"

namespace loopback_oauth {

// The pages are texts the UI layer and the browser see word for word.
const HttpAnswer kBadRequestAnswer{
    400, "Bad Request",
    R"(<!doctype html><title>Invalid request</title><p>The sign-in callback was invalid.</p>)"};
const HttpAnswer kMethodNotAllowedAnswer{
    405, "Method Not Allowed",
    R"(<!doctype html><title>Method not allowed</title><p>Expected the Google sign-in GET callback.</p>)"};
const HttpAnswer kNotFoundAnswer{
    404, "Not Found",
    R"(<!doctype html><title>Not found</title><p>This local endpoint only accepts the active TallyNest sign-in callback.</p>)"};
const HttpAnswer kSignInCompleteAnswer{
    200, "OK",
    R"(<!doctype html><html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width,initial-scale=1"><title>TallyNest sign-in complete</title></head><body><main><h1>Sign-in complete</h1><p>You can close this tab and return to TallyNest.</p></main></body></html>)"};

namespace {

bool containsSequence(std::span<const std::uint8_t> data, std::span<const std::uint8_t> needle) {
  return std::ranges::search(data, needle).begin() != data.end();
}

// The request line: up to the first CR LF when the text has one anywhere, else up to the first LF.
std::string_view requestLine(std::string_view text) {
  if (const auto crlf = text.find("\r\n"); crlf != std::string_view::npos) return text.substr(0, crlf);
  return text.substr(0, text.find('\n'));
}

// Splits at every single space, so neighbouring spaces give empty parts. Stops counting at four:
// more than three parts is refused whatever the number.
std::size_t splitRequestLine(std::string_view line, std::array<std::string_view, 3>& parts) {
  std::size_t count = 0;
  std::size_t from = 0;
  while (true) {
    const auto space = line.find(' ', from);
    const auto part = line.substr(from, space == std::string_view::npos ? std::string_view::npos : space - from);
    if (count < parts.size()) parts[count] = part;
    ++count;
    if (space == std::string_view::npos || count > parts.size()) return count;
    from = space + 1;
  }
}

// The path compared with the callback path: an absolute-form target by its decoded URL path,
// any other target as received; an empty one counts as "/".
std::string comparisonPath(std::string_view pathPart) {
  if (pathPart.starts_with("http://") || pathPart.starts_with("https://")) {
    const auto url = platform::URL::parse(pathPart);
    if (!url) return "/";
    std::string path = url->path();
    return path.empty() ? std::string("/") : path;
  }
  return pathPart.empty() ? std::string("/") : std::string(pathPart);
}

}  // namespace

bool TNDataContainsHeaderTerminator(std::span<const std::uint8_t> data) {
  if (data.size() < 4) return false;
  static constexpr std::array<std::uint8_t, 4> kCrLfCrLf{0x0D, 0x0A, 0x0D, 0x0A};
  static constexpr std::array<std::uint8_t, 2> kLfLf{0x0A, 0x0A};
  return containsSequence(data, kCrLfCrLf) || containsSequence(data, kLfLf);
}

bool isValidUTF8(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t codePoint = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      codePoint = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      codePoint = lead & 0x07u;
    } else {
      return false;
    }
    if (bytes.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const std::uint8_t next = bytes[i + k];
      if ((next & 0xC0u) != 0x80u) return false;
      codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    if (length == 3 && (codePoint < 0x800 || (codePoint >= 0xD800 && codePoint <= 0xDFFF))) return false;
    if (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF)) return false;
    i += length;
  }
  return true;
}

RequestJudgement judgeCallbackRequest(std::span<const std::uint8_t> received, std::string_view callbackPath) {
  // A capped buffer is refused even when a header end is among its bytes.
  if (received.empty() || received.size() >= kReceiveCap || !TNDataContainsHeaderTerminator(received)) {
    return {kBadRequestAnswer, std::nullopt};
  }
  if (!isValidUTF8(received)) return {kBadRequestAnswer, std::nullopt};
  const std::string_view text(reinterpret_cast<const char*>(received.data()), received.size());

  std::array<std::string_view, 3> parts;
  if (splitRequestLine(requestLine(text), parts) != parts.size()) return {kBadRequestAnswer, std::nullopt};
  const auto [method, target, version] = parts;
  // The version is judged before the method: POST with HTTP/2 is a bad request.
  if (!version.starts_with("HTTP/1.")) return {kBadRequestAnswer, std::nullopt};
  if (method != "GET") return {kMethodNotAllowedAnswer, std::nullopt};

  const auto queryStart = target.find('?');
  const std::string_view pathPart = target.substr(0, queryStart);
  if (comparisonPath(pathPart) != callbackPath) return {kNotFoundAnswer, std::nullopt};
  const std::string_view query = queryStart == std::string_view::npos ? std::string_view() : target.substr(queryStart);
  return {kSignInCompleteAnswer, std::string(query)};
}

std::string formatHTTPResponse(std::int64_t statusCode, std::string_view reason, std::string_view html) {
  // std::to_string prints plain decimals whatever the locale.
  std::string response = "HTTP/1.1 " + std::to_string(statusCode) + " ";
  response.append(reason);
  response += "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(html.size()) +
              "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  response.append(html);
  return response;
}

}  // namespace loopback_oauth
