/*
 * Parses absolute URLs with GLib's GUri and keeps four strings from one parse: the normalised
 * text, the lower-case scheme, the still-encoded path and the query. fileURLWithPath() and
 * appendingPathComponent() both build text and pass it back through parse(), so every URL they
 * return holds GUri's normalised form. The path accessors work from rawPath_ on each call: path()
 * decodes it, lastPathComponent() splits path(), and pathExtension() splits that.
 */
#include "platform/base/url.h"

#include "platform/base/glib_ptr.h"

#include <glib.h>

#include <algorithm>

namespace platform {

namespace {

// With G_URI_FLAGS_ENCODED, percent-escapes stay as they are in the parsed parts, so rawPath_ and
// query_ keep encoded text and path() decodes on its own.
constexpr GUriFlags kParseFlags = G_URI_FLAGS_ENCODED;

bool hasControlCharacters(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Widened to unsigned first, so UTF-8 bytes above 0x7f are not taken for control characters.
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

// GUri's getters return null for a part the URL lacks; that becomes "".
std::string orEmpty(const char* s) { return s ? std::string(s) : std::string(); }

}  // namespace

std::optional<URL> URL::parse(std::string_view text) {
  if (text.empty() || hasControlCharacters(text)) return std::nullopt;
  // The view need not end in a NUL, and g_uri_parse takes a C string.
  const std::string owned(text);
  GUriPtr uri(g_uri_parse(owned.c_str(), kParseFlags, nullptr));
  if (!uri) return std::nullopt;
  GCharPtr normalised(g_uri_to_string(uri.get()));
  URL url;
  url.absoluteString_ = normalised.get();
  // g_uri_parse fails on text that is not an absolute URI, so the scheme is set here.
  GCharPtr lower(g_ascii_strdown(g_uri_get_scheme(uri.get()), -1));
  url.scheme_ = lower.get();
  url.rawPath_ = orEmpty(g_uri_get_path(uri.get()));
  url.query_ = orEmpty(g_uri_get_query(uri.get()));
  return url;
}

std::optional<URL> URL::fileURLWithPath(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string owned(path);
  GCharPtr canonical(g_canonicalize_filename(owned.c_str(), nullptr));
  GCharPtr text(g_filename_to_uri(canonical.get(), nullptr, nullptr));
  if (!text) return std::nullopt;
  // Reparsed so a file URL is normalised and split like any other.
  return parse(text.get());
}

std::string URL::path() const {
  std::string decoded = rawPath_;
  // decoded keeps the raw path when unescaping fails, e.g. "/a%00b" is returned as it stands.
  if (GCharPtr unescaped{g_uri_unescape_string(rawPath_.c_str(), nullptr)}) decoded = unescaped.get();
  if (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
  return decoded;
}

std::string URL::lastPathComponent() const {
  const std::string full = path();
  if (full.empty() || full == "/") return full;
  const auto slash = full.rfind('/');
  return slash == std::string::npos ? full : full.substr(slash + 1);
}

std::string URL::pathExtension() const {
  const std::string name = lastPathComponent();
  const auto dot = name.rfind('.');
  // "file.tar.gz" gives a dot at 8 and "gz"; "name." gives "".
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

URL URL::appendingPathComponent(std::string_view component) const {
  // The other parts (user, host, port, fragment) are not stored, so they are read again from the
  // text.
  GUriPtr uri(g_uri_parse(absoluteString_.c_str(), kParseFlags, nullptr));
  if (!uri) return *this;
  const std::string owned(component);
  // A component keeps its own slashes (it may name a sub-path) and the characters that a path
  // segment allows; everything else is escaped.
  GCharPtr escaped(g_uri_escape_string(owned.c_str(), "!$&'()*+,;=:@/", FALSE));
  // Raw path "/a" and component "b c": escaped "b%20c", so the new path is "/a/b%20c".
  std::string newPath = rawPath_;
  if (newPath.empty() || newPath.back() != '/') newPath += '/';
  // Leading slashes of the component are dropped so "/b" on "/a" makes "/a/b", not "/a//b".
  std::string_view tail = escaped.get();
  while (!tail.empty() && tail.front() == '/') tail.remove_prefix(1);
  newPath += tail;
  GUriPtr joined(g_uri_build_with_user(kParseFlags, g_uri_get_scheme(uri.get()), g_uri_get_user(uri.get()),
                                       g_uri_get_password(uri.get()), g_uri_get_auth_params(uri.get()),
                                       g_uri_get_host(uri.get()), g_uri_get_port(uri.get()), newPath.c_str(),
                                       g_uri_get_query(uri.get()), g_uri_get_fragment(uri.get())));
  GCharPtr text(g_uri_to_string(joined.get()));
  // If the joined text does not parse, the URL comes back unchanged.
  if (auto url = parse(text.get())) return *url;
  return *this;
}

}  // namespace platform
