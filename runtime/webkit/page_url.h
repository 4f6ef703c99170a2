#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <expected>

#include "platform/base/url.h"

namespace runtime::webkit {

// Our page's URI scheme: tallynest-app://app/<path>, served by ResourceSchemeHandler. It is the
// page's own and never the public one below, so a link handed to the program by the desktop can
// never name a page resource.
inline constexpr const char* kPageScheme = "tallynest-app";
inline constexpr const char* kPageHost = "app";

// What the page scheme serves that is not a resource lives under this path (picked files under
// "/_tn/picked/", long arguments under "/_tn/args/"); it is looked at before the resources, so no
// resource file can shadow it.
inline constexpr const char* kHostPathPrefix = "/_tn/";

// The public URL scheme the desktop hands to the program (a sign-in redirect, a link). Such URLs
// reach the UI layer only as open-URL events; the web view never loads one.
inline constexpr const char* kPublicScheme = "tallynest";

// "tallynest-app://app/index.html".
std::string pageIndexURL();

// The page URL of a file of the resources folder, given by its path relative to the folder.
std::string pageURLForResource(std::string_view relativePath);

// Where the page loads the bundle from: a file URL inside the resources folder becomes its page
// URL (whether or not the file exists; a missing one fails as the page loads it), a page URL
// stays as it is. Anything else gives an error text, since the page can reach nothing else.
// Pure apart from resolving links in the folder's path; any thread.
std::expected<std::string, std::string> pageURLForBundle(const platform::URL& bundleURL, const std::string& resourceFolder);

}  // namespace runtime::webkit
