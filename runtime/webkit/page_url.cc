/*
 * Builds URLs in the page scheme for files under the resources folder, escaping each path while
 * keeping its slashes.
 */
#include "runtime/webkit/page_url.h"

#include <glib.h>

#include <filesystem>
#include <system_error>

#include "platform/base/glib_ptr.h"

namespace runtime::webkit {

std::string pageIndexURL() { return pageURLForResource("index.html"); }

std::string pageURLForResource(std::string_view relativePath) {
  std::string path(relativePath);
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  // '/' stays literal: "js/a b.js" becomes "js/a%20b.js".
  platform::GCharPtr escaped(g_uri_escape_string(path.c_str(), "/", FALSE));
  return std::string(kPageScheme) + "://" + kPageHost + "/" + escaped.get();
}

std::expected<std::string, std::string> pageURLForBundle(const platform::URL& bundleURL,
                                                        const std::string& resourceFolder) {
  if (bundleURL.scheme() == kPageScheme) return bundleURL.absoluteString();
  if (!bundleURL.isFileURL()) {
    return std::unexpected("Unsupported bundle URL " + bundleURL.absoluteString());
  }
  namespace fs = std::filesystem;
  std::error_code error;
  // Both paths are made canonical, with symlinks and ".." resolved, so a path that leaves the
  // folder through them is caught below.
  const fs::path folder = fs::weakly_canonical(fs::path(resourceFolder), error);
  const fs::path file = error ? fs::path() : fs::weakly_canonical(fs::path(bundleURL.path()), error);
  const fs::path relative = error || resourceFolder.empty() ? fs::path() : file.lexically_relative(folder);
  // With folder /res, /res itself gives "." and /res/../x.js gives "../x.js": both are rejected.
  if (relative.empty() || relative == "." || *relative.begin() == "..") {
    return std::unexpected("The bundle " + bundleURL.path() + " is not in the resources folder");
  }
  return pageURLForResource(relative.generic_string());
}

}  // namespace runtime::webkit
