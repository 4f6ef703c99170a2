/*
 * Handles custom-scheme requests that carry long string bodies of a page's calls. provesSecret
 * admits a request only when it is a POST from the given web view whose named header equals the
 * secret; argumentPlace turns the path after a prefix into a Place; receiveBody then streams the
 * request body into ArgumentBodies through a read callback over the body's input stream.
 */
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
  // A field is 1 to 19 digits, and only the last may end the path: e.g. after the prefix,
  // "3/0/65536/200000" gives call 3, string 0, offset 65536, length 200000, while a trailing '/'
  // fails.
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
  // Every byte is compared with no early exit, so the time taken does not depend on where the
  // first difference lies; the lengths were matched first.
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

std::optional<std::string> receiveBody(WebKitURISchemeRequest* request, const ArgumentBodies::Place& place,
                                       ArgumentBodies& bodies, std::size_t limit) {
  platform::GObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
  if (!body) return "A body of a long string is missing";
  return bodies.receive(place, limit, [&](char* into, std::size_t room) -> std::expected<std::size_t, std::string> {
    GError* error = nullptr;
    // The room is capped at G_MAXSSIZE so it fits gssize; the GError is owned and freed whatever
    // the result, and a negative count becomes the failure text.
    const gssize got = g_input_stream_read(body.get(), into, std::min<std::size_t>(room, G_MAXSSIZE), nullptr, &error);
    platform::GErrorPtr owned(error);
    if (got < 0) return std::unexpected("A body of a long string could not be read");
    return static_cast<std::size_t>(got);
  });
}

}  // namespace runtime::webkit
