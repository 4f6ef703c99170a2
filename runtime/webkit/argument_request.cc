#include "runtime/webkit/argument_request.h"

#include <gio/gio.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "platform/base/glib_ptr.h"

namespace runtime::webkit {
namespace {

// One decimal field up to the next '/' (or the end); moves past it and its '/'.
template <typename Number>
bool readField(std::string_view& rest, Number& out, bool last) {
  const auto end = rest.find('/');
  const std::string_view field = rest.substr(0, end);
  if (field.empty() || field.size() > 19 || (last != (end == std::string_view::npos))) return false;
  const auto [stop, error] = std::from_chars(field.data(), field.data() + field.size(), out);
  if (error != std::errc() || stop != field.data() + field.size()) return false;
  rest.remove_prefix(last ? rest.size() : end + 1);
  return true;
}

}  // namespace

bool provesSecret(WebKitURISchemeRequest* request, WebKitWebView* view, const std::string& secret, const char* header) {
  if (secret.empty() || webkit_uri_scheme_request_get_web_view(request) != view) return false;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::strcmp(method, "POST") != 0) return false;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* given = headers ? soup_message_headers_get_one(headers, header) : nullptr;
  if (!given || std::strlen(given) != secret.size()) return false;
  unsigned char differs = 0;
  for (std::size_t i = 0; i < secret.size(); ++i) differs |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return differs == 0;
}

std::optional<ArgumentBodies::Place> argumentPlace(const char* path, std::string_view prefix) {
  std::string_view rest = path ? path : "";
  if (!rest.starts_with(prefix)) return std::nullopt;
  rest.remove_prefix(prefix.size());
  ArgumentBodies::Place place;
  if (!readField(rest, place.call, false) || !readField(rest, place.string, false) ||
      !readField(rest, place.offset, false) || !readField(rest, place.length, true) || place.call == 0) {
    return std::nullopt;
  }
  return place;
}

std::expected<std::string, std::string> readBody(WebKitURISchemeRequest* request, std::size_t limit) {
  platform::GObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
  if (!body) return std::unexpected("A body of a long string is missing");
  constexpr std::size_t kChunk = 256 * 1024;
  std::string text;
  // A body of the runtime script's usual size and the last read's chunk fit without a move.
  text.reserve(std::min<std::size_t>(limit, 1u << 20) + kChunk);
  for (;;) {
    const std::size_t at = text.size();
    if (at > limit) return std::unexpected("A body of a long string is larger than " + std::to_string(limit >> 20) + " MiB");
    gssize got = 0;
    GError* error = nullptr;
    text.resize_and_overwrite(at + kChunk, [&](char* data, std::size_t) {
      got = g_input_stream_read(body.get(), data + at, kChunk, nullptr, &error);
      return at + static_cast<std::size_t>(got > 0 ? got : 0);
    });
    platform::GErrorPtr owned(error);
    if (got < 0) return std::unexpected("A body of a long string could not be read");
    if (got == 0) return text;
  }
}

}  // namespace runtime::webkit
