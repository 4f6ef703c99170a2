/*
 * Sorts URIs by scheme, read with GLib's g_uri_peek_scheme, and for http and https also by whether
 * GLib's parser finds a non-empty host; decideNavigation applies its checks in a fixed order, so
 * the first check that matches wins.
 */
#include "runtime/webkit/navigation_policy.h"

#include <glib.h>

#include <string>

#include "platform/base/glib_ptr.h"
#include "runtime/webkit/page_url.h"

namespace runtime::webkit {
namespace {

// The scheme in lower case, "" when uri is not an absolute URI.
std::string schemeOf(std::string_view uri) {
  const std::string text(uri);
  const char* scheme = g_uri_peek_scheme(text.c_str());  // interned, lower case
  return scheme ? std::string(scheme) : std::string();
}

bool hasHost(std::string_view uri) {
  const std::string text(uri);
  const platform::GUriPtr parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
  const char* host = parsed ? g_uri_get_host(parsed.get()) : nullptr;
  return host && *host;
}

}  // namespace

bool isExternallyOpenable(std::string_view uri) {
  const std::string scheme = schemeOf(uri);
  // An http or https URI with no host, such as "https:path", is not openable.
  if (scheme == "http" || scheme == "https") return hasHost(uri);
  return scheme == "mailto";
}

NavigationDecision decideNavigation(std::string_view uri, bool newWindow, bool userGesture) {
  const std::string scheme = schemeOf(uri);
  if (scheme == kPublicScheme) return NavigationDecision::DeliverAsOpenURL;
  // Checked before newWindow, so a clicked link that asks for a new window still opens externally.
  const bool web = (scheme == "http" || scheme == "https") && hasHost(uri);
  if (web) return userGesture ? NavigationDecision::OpenExternally : NavigationDecision::Refuse;
  if (newWindow) return NavigationDecision::Refuse;
  if (scheme == kPageScheme) return NavigationDecision::Load;
  // Exact match: "about:blank#top" is refused.
  if (uri == "about:blank" || uri == "about:srcdoc") return NavigationDecision::Load;
  return NavigationDecision::Refuse;
}

}  // namespace runtime::webkit
