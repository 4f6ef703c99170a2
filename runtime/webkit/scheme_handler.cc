/*
 * Serves one custom URI scheme to a WebKit web context. registerWith gives WebKit a heap-allocated
 * weak_ptr as callback data, so onRequest can tell whether the handler still lives; WebKit deletes
 * that weak_ptr through the destroy callback. handle parses each request's URI and turns away any
 * other host. It then tries, in order, the host paths, the embedded index page and each resource
 * folder. Every outcome is answered through the scheme_response helpers.
 */
#include "runtime/webkit/scheme_handler.h"

#include <gio/gio.h>
#include <webkit/webkit.h>

#include "platform/base/glib_ptr.h"
#include "runtime/webkit/page_resources.h"
#include "runtime/webkit/resource_path.h"
#include "runtime/webkit/scheme_response.h"

namespace runtime::webkit {
namespace {

// The body length is the byte count, so the response carries an exact Content-Length with status
// 200.
void finishWithBytes(WebKitURISchemeRequest* request, GBytes* bytes, const std::string& mimeType) {
  platform::GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  finishSchemeResponse(request, stream.get(), static_cast<gint64>(g_bytes_get_size(bytes)), 200, "OK", mimeType);
}

void onRequest(WebKitURISchemeRequest* request, gpointer data) {
  // data is the weak_ptr handed over in registerWith. Once the last shared_ptr to the handler is
  // gone, lock fails and the request is still finished, with a 404.
  if (auto self = static_cast<std::weak_ptr<ResourceSchemeHandler>*>(data)->lock()) {
    self->handle(request);
  } else {
    finishSchemeNotFound(request);
  }
}

}  // namespace

std::shared_ptr<ResourceSchemeHandler> ResourceSchemeHandler::create(std::string resourceFolder, HostPaths hostPaths) {
  return create(std::vector<std::string>{std::move(resourceFolder)}, std::move(hostPaths));
}

std::shared_ptr<ResourceSchemeHandler> ResourceSchemeHandler::create(std::vector<std::string> resourceFolders,
                                                                     HostPaths hostPaths) {
  // An empty list becomes one folder with an empty path, so resourceFolder() always has a front()
  // element to return.
  if (resourceFolders.empty()) resourceFolders.emplace_back();
  return std::shared_ptr<ResourceSchemeHandler>(
      new ResourceSchemeHandler(std::move(resourceFolders), std::move(hostPaths)));
}

void ResourceSchemeHandler::registerWith(WebKitWebContext* context) {
  // The context holds only a weak handle, so it never keeps the handler alive; the lambda frees
  // that handle when the context lets go of the scheme.
  webkit_web_context_register_uri_scheme(
      context, kPageScheme, onRequest, new std::weak_ptr<ResourceSchemeHandler>(weak_from_this()),
      [](gpointer data) { delete static_cast<std::weak_ptr<ResourceSchemeHandler>*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

void ResourceSchemeHandler::handle(WebKitURISchemeRequest* request) {
  const char* uriText = webkit_uri_scheme_request_get_uri(request);
  // With G_URI_FLAGS_ENCODED, percent-escapes in the path stay undecoded, so host paths and
  // resource lookup see the encoded path. A null URI text or a parse failure leaves uri null and
  // leads to a 404.
  platform::GUriPtr uri(uriText ? g_uri_parse(uriText, G_URI_FLAGS_ENCODED, nullptr) : nullptr);
  const char* host = uri ? g_uri_get_host(uri.get()) : nullptr;
  // The host comparison ignores ASCII case, so an upper-case spelling of kPageHost is still
  // served.
  if (!uri || !host || g_ascii_strcasecmp(host, kPageHost) != 0) {
    finishSchemeNotFound(request);
    return;
  }

  const std::string path = g_uri_get_path(uri.get());
  // Before the resources, so that no file of the bundle can stand in for a host service.
  if (HostPaths::isHostPath(path)) {
    hostPaths_.serve(request, path);
    return;
  }
  // An empty path, "/" and "/index.html" all map to the embedded page. If that resource is absent,
  // the answer is 404 rather than a lookup in the folders.
  if (path.empty() || path == "/" || path == "/index.html") {
    GBytesPtr page = embeddedPageFile(kIndexPageResource);
    if (!page) {
      finishSchemeNotFound(request);
      return;
    }
    finishWithBytes(request, page.get(), "text/html");
    return;
  }

  std::optional<std::string> file;
  for (const auto& folder : resourceFolders_) {
    // The first folder whose resolveResourcePath yields a file wins, and later folders are not
    // consulted.
    if ((file = resolveResourcePath(folder, path))) break;
  }
  if (!file) {
    finishSchemeNotFound(request);
    return;
  }
  platform::GObjectPtr<GFile> gfile(g_file_new_for_path(file->c_str()));
  // A file that cannot be opened leaves stream null, which leaves info null and gives a 404. The
  // size is queried on the open stream itself.
  platform::GObjectPtr<GFileInputStream> stream(g_file_read(gfile.get(), nullptr, nullptr));
  platform::GObjectPtr<GFileInfo> info(
      stream ? g_file_input_stream_query_info(stream.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, nullptr) : nullptr);
  if (!info) {
    finishSchemeNotFound(request);
    return;
  }
  // The open file stream becomes the body, and its type comes from the resolved file's name.
  finishSchemeResponse(request, G_INPUT_STREAM(stream.get()), g_file_info_get_size(info.get()), 200, "OK",
                       mimeTypeForResource(*file));
}

}  // namespace runtime::webkit
