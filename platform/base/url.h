#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// An absolute URL, parsed with GLib's GUri. Plain immutable value; any thread.
//
// The text is kept in GUri's normalised form: the scheme in lower case and characters that may
// not appear in a URL (a space, say) percent-encoded, as the system's own URL parser does.
//
//   auto url = platform::URL::parse("https://example.com/a/file.tar.gz?x=1");
//   url->lastPathComponent();  // "file.tar.gz"
//   url->pathExtension();      // "gz"
class URL {
 public:
  // None when the text is not an absolute URL (no scheme, bad %-escape, control characters).
  static std::optional<URL> parse(std::string_view text);

  // A file URL for a path, percent-encoded as needed; "." and ".." components are resolved
  // and a relative path is taken relative to the current directory. None for an empty path or
  // one holding a NUL byte (it could name no file, or a different one).
  static std::optional<URL> fileURLWithPath(std::string_view path);

  const std::string& absoluteString() const { return absoluteString_; }
  std::string scheme() const { return scheme_; }

  // Percent-decoded. The trailing slash of a longer path is dropped ("/a/b/" -> "/a/b"); "/"
  // stays. When the decoded bytes would hold a NUL the raw path is returned.
  std::string path() const;

  // The last component of path(): "/a/b.txt" -> "b.txt", "/" -> "/", "" -> "".
  std::string lastPathComponent() const;

  // The extension of lastPathComponent() without its dot, "" when none. A leading dot alone
  // (".profile") is no extension.
  std::string pathExtension() const;

  // The query as it stands in the URL (still percent-encoded), "" when none.
  std::string query() const { return query_; }

  bool isFileURL() const { return scheme_ == "file"; }

  // The URL with one more path component, percent-encoded; query and fragment are kept.
  URL appendingPathComponent(std::string_view component) const;

  bool operator==(const URL& other) const { return absoluteString_ == other.absoluteString_; }

 private:
  URL() = default;

  std::string absoluteString_;
  std::string scheme_;
  std::string rawPath_;  // as in the URL, still percent-encoded
  std::string query_;
};

}  // namespace platform
