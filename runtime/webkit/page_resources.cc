#include "runtime/webkit/page_resources.h"

#include <gio/gio.h>

#include "runtime/webkit/runtime_js_resources.h"  // generated

namespace runtime::webkit {
namespace {
constexpr const char* kResourcePrefix = "/ai/tallynest/runtime/";
}

GBytesPtr embeddedPageFile(const char* name) {
  const std::string path = std::string(kResourcePrefix) + name;
  // The resource is linked in, never registered globally, so it cannot clash with anyone's.
  return GBytesPtr(g_resource_lookup_data(tn_runtime_js_get_resource(), path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
}

std::string embeddedPageText(const char* name) {
  const GBytesPtr bytes = embeddedPageFile(name);
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data, size);
}

}  // namespace runtime::webkit
