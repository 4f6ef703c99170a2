/*
 * Turns the path of a page-scheme request into the real path of a regular file inside the
 * resources folder, and picks the MIME type to serve it with. resolveResourcePath decodes the path
 * once and rebuilds it from its non-empty segments, refusing "." and "..". It then resolves both
 * the folder and the file with realpath, and accepts the file only when its real path lies under
 * the folder's real path and is a regular file.
 */
#include "runtime/webkit/resource_path.h"

#include <gio/gio.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include <sys/stat.h>

#include "platform/base/glib_ptr.h"

namespace runtime::webkit {
namespace {

// Deleter for the buffer realpath allocates with malloc, so it is released with free.
struct Free {
  void operator()(char* p) const { std::free(p); }
};

// Gives none when the path does not exist or cannot be resolved.
std::optional<std::string> realPath(const std::string& path) {
  std::unique_ptr<char, Free> resolved(realpath(path.c_str(), nullptr));
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::optional<std::string> resolveResourcePath(const std::string& root, std::string_view requestPath) {
  if (root.empty() || requestPath.empty() || requestPath.front() != '/') return std::nullopt;

  // Decode once; an escaped "/" could hide a segment boundary and an escaped NUL would cut
  // the name short, so both make the request invalid (GLib returns null for them).
  const std::string raw(requestPath);
  platform::GCharPtr decoded(g_uri_unescape_string(raw.c_str(), "/"));
  if (!decoded) return std::nullopt;

  std::string relative;
  std::string_view rest(decoded.get());
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    // Empty segments from "//" or a trailing "/" are dropped, so "/a//b/" becomes "a/b".
    if (segment.empty()) continue;
    if (segment == "." || segment == "..") return std::nullopt;
    if (!relative.empty()) relative += '/';
    relative += segment;
  }
  // A path of slashes only names the folder itself, not a file.
  if (relative.empty()) return std::nullopt;

  const auto realRoot = realPath(root);
  if (!realRoot) return std::nullopt;
  const auto realFile = realPath(*realRoot + "/" + relative);
  if (!realFile) return std::nullopt;

  // The folder itself may sit behind a link; what counts is where the file really is.
  const std::string prefix = *realRoot == "/" ? "/" : *realRoot + "/";
  // With root "/srv/res" the prefix is "/srv/res/", so "/srv/res2/x" fails the compare and the
  // folder itself fails the size check.
  if (realFile->size() <= prefix.size() || realFile->compare(0, prefix.size(), prefix) != 0) return std::nullopt;

  struct stat info {};
  // Directories and other non-regular files inside the folder are refused.
  if (stat(realFile->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return realFile;
}

std::string mimeTypeForResource(const std::string& path, std::string_view head) {
  // Checked before the guess, so script files never get a guessed type.
  if (endsWith(path, ".jsbundle") || endsWith(path, ".js") || endsWith(path, ".mjs")) return "text/javascript";

  gboolean uncertain = FALSE;
  platform::GCharPtr contentType(
      g_content_type_guess(path.c_str(), reinterpret_cast<const guchar*>(head.data()), head.size(), &uncertain));
  if (!contentType) return "application/octet-stream";
  platform::GCharPtr mime(g_content_type_get_mime_type(contentType.get()));
  if (!mime) return "application/octet-stream";
  return mime.get();
}

}  // namespace runtime::webkit
