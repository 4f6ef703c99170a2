#pragma once

#include <glib.h>

#include <memory>
#include <string>

namespace runtime::webkit {

struct GBytesDeleter {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

// The page files built into the program from runtime/js: the runtime script and index.html.
// Read-only data; any thread.
inline constexpr const char* kRuntimeScriptResource = "runtime.js";
inline constexpr const char* kIndexPageResource = "index.html";

// The bytes of an embedded page file, or null when there is no such file.
GBytesPtr embeddedPageFile(const char* name);

// The same as text ("" when missing).
std::string embeddedPageText(const char* name);

}  // namespace runtime::webkit
