#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace runtime::webkit {

// Maps the path of a request for our URI scheme to a file inside the resources folder.
//
// requestPath is the path part of the URI as the page sent it (still percent-encoded). The
// answer is the file's real path, only when it is a regular file whose real path lies inside
// the real path of root: "." and ".." segments, an escaped "/" or NUL, and symbolic links that
// lead out of the folder all give none. Pure apart from reading the file system; any thread.
std::optional<std::string> resolveResourcePath(const std::string& root, std::string_view requestPath);

// The MIME type to serve a resource with, from its name and, when the name is not enough, its
// first bytes. Script bundles are always "text/javascript". Any thread.
std::string mimeTypeForResource(const std::string& path, std::string_view head = {});

}  // namespace runtime::webkit
