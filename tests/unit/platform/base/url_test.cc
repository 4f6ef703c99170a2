/*
 * Tests URL parsing and building. URL::parse accepts only absolute URLs and exposes decoded
 * components, and absoluteString gives a normalised form. fileURLWithPath turns a filesystem path
 * into a file URL. appendingPathComponent escapes a component and inserts it before any query and
 * fragment. Most tests are table-driven, with SCOPED_TRACE naming the input that failed.
 */
#include "platform/base/url.h"

#include "platform/base/glib_ptr.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace platform {
namespace {

// A scheme is what makes a URL absolute here, so any scheme parses, including a custom one. Text
// with no scheme, a malformed percent escape or a raw control character is rejected.
TEST(URLTest, ParsesOnlyAbsoluteURLs) {
  struct Case {
    const char* text;
    bool parses;
  };
  const Case cases[] = {
      {"https://example.com/a", true},
      {"file:///tmp/x", true},
      {"mailto:someone@example.com", true},
      {"tn-app://bundle/main.jsbundle", true},
      {"", false},
      {"relative/path", false},
      {"/absolute/path", false},
      {"http://x/%zz", false},       // broken escape
      {"http://x/a\nb", false},      // control character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(URL::parse(c.text).has_value(), c.parses);
  }
  EXPECT_FALSE(URL::parse(std::string_view("http://x/a\0b", 12)).has_value());
}

// Each row gives the expected scheme, decoded path, last path component, extension and raw query.
// isFileURL is checked against the scheme column, so only the file rows expect true.
TEST(URLTest, Components) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* path;
    const char* last;
    const char* extension;
    const char* query;
  };
  // The scheme is lower-cased and the path is percent-decoded, so %2F becomes a slash and "d" is
  // the last component. A trailing slash is dropped unless the path is only "/". The extension is
  // what follows the last dot, "gz" for file.tar.gz, and is empty for a leading-dot name or a
  // trailing dot. The query stays encoded and leaves out the fragment.
  const Case cases[] = {
      {"https://example.com/a/b/file.tar.gz?x=1&y=%20#frag", "https", "/a/b/file.tar.gz", "file.tar.gz", "gz",
       "x=1&y=%20"},
      {"HTTP://Example.com/a%20b/c%2Fd", "http", "/a b/c/d", "d", "", ""},
      {"http://example.com/a/b/", "http", "/a/b", "b", "", ""},
      {"http://example.com/", "http", "/", "/", "", ""},
      {"http://example.com", "http", "", "", "", ""},
      {"file:///home/u/.profile", "file", "/home/u/.profile", ".profile", "", ""},
      {"file:///home/u/archive.", "file", "/home/u/archive.", "archive.", "", ""},
      {"file:///tmp/%C3%BC.txt", "file", "/tmp/\xC3\xBC.txt", "\xC3\xBC.txt", "txt", ""},
      {"http://127.0.0.1:8080/callback?code=a%2Fb&state=s", "http", "/callback", "callback", "", "code=a%2Fb&state=s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = URL::parse(c.text);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->lastPathComponent(), c.last);
    EXPECT_EQ(url->pathExtension(), c.extension);
    EXPECT_EQ(url->query(), c.query);
    EXPECT_EQ(url->isFileURL(), std::string(c.scheme) == "file");
  }
}

// Normalising lower-cases the scheme and percent-encodes the space, while the query and fragment
// come through unchanged.
TEST(URLTest, AbsoluteStringIsNormalised) {
  EXPECT_EQ(URL::parse("HTTPS://example.com/a?b=c#d")->absoluteString(), "https://example.com/a?b=c#d");
  EXPECT_EQ(URL::parse("http://example.com/a b")->absoluteString(), "http://example.com/a%20b");
}

TEST(URLTest, FileURLWithPath) {
  // The current directory is read once so the relative-path rows can state their expected result;
  // GCharPtr frees the string that g_get_current_dir returns.
  const std::string cwd = [] {
    GCharPtr dir(g_get_current_dir());
    return std::string(dir.get());
  }();
  struct Case {
    std::string path;
    std::optional<std::string> decodedPath;  // none: no URL
    const char* absolute = nullptr;          // checked when given
  };
  // A literal percent sign is encoded as %25, so "/tmp/%41" comes back unchanged from path(). Dot
  // segments are resolved, and ".." at the root stays at "/". For a bare "..", cwd is cut at its
  // last slash; max with 1 keeps the "/" for a top-level cwd such as "/home", where rfind gives 0
  // and substr(0, 1) yields "/". An empty path or an embedded NUL gives no URL.
  const Case cases[] = {
      {"/tmp/file.txt", "/tmp/file.txt", "file:///tmp/file.txt"},
      {"/tmp/a b/#?%.txt", "/tmp/a b/#?%.txt", "file:///tmp/a%20b/%23%3F%25.txt"},
      {"/tmp/%41", "/tmp/%41", "file:///tmp/%2541"},
      {"/tmp/\xC3\xBC", "/tmp/\xC3\xBC", "file:///tmp/%C3%BC"},
      {"/", "/", "file:///"},
      {"/tmp/x/../y/./z", "/tmp/y/z", "file:///tmp/y/z"},
      {"/..", "/", "file:///"},
      {"x.txt", cwd + "/x.txt"},
      {"..", cwd.substr(0, std::max<std::size_t>(cwd.rfind('/'), 1))},
      {"", std::nullopt},
      {std::string("/tmp/a\0b", 8), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.path));
    const auto url = URL::fileURLWithPath(c.path);
    ASSERT_EQ(url.has_value(), c.decodedPath.has_value());
    // Rows that expect no URL have nothing more to check, since the ASSERT above has already
    // matched whether a URL exists.
    if (!url) continue;
    EXPECT_EQ(url->path(), *c.decodedPath);
    if (c.absolute) {
      EXPECT_EQ(url->absoluteString(), c.absolute);
    }
    EXPECT_TRUE(url->isFileURL());
  }
}

// Appending adds exactly one slash whether or not the base ends in one. It escapes characters that
// would otherwise start a query or fragment, and keeps the base's query and fragment after the new
// component. A slash inside the component stays a path separator.
TEST(URLTest, AppendingPathComponent) {
  struct Case {
    const char* base;
    const char* component;
    const char* expected;
  };
  const Case cases[] = {
      {"file:///tmp", "a.txt", "file:///tmp/a.txt"},
      {"file:///tmp/", "a.txt", "file:///tmp/a.txt"},
      {"http://example.com", "x", "http://example.com/x"},
      {"http://example.com/dir?q=1#f", "a b", "http://example.com/dir/a%20b?q=1#f"},
      {"file:///tmp", "sub/a#1.txt", "file:///tmp/sub/a%231.txt"},
      {"file:///tmp", "?", "file:///tmp/%3F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.component);
    EXPECT_EQ(URL::parse(c.base)->appendingPathComponent(c.component).absoluteString(), c.expected);
  }
  // path() returns the decoded form, so the space escaped in the absolute string appears here as a
  // plain space.
  EXPECT_EQ(URL::parse("file:///tmp")->appendingPathComponent("a b").path(), "/tmp/a b");
}

}  // namespace
}  // namespace platform
