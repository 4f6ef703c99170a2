/*
 * Builds and finishes WebKit URI scheme responses. finishSchemeResponse is the common path, and
 * the status and not-found helpers wrap their body in a memory stream before calling it.
 * finishSchemeError instead fails the request with a GError, so no response is built. Every
 * response made here carries Cache-Control: no-store and its content type, plus its length when
 * that is known.
 */
#include "runtime/webkit/scheme_response.h"

#include <gio/gio.h>
#include <webkit/webkit.h>

#include "platform/base/glib_ptr.h"
#include "runtime/webkit/page_resources.h"

namespace runtime::webkit {

void finishSchemeResponse(WebKitURISchemeRequest* request, GInputStream* body, gint64 length, guint status,
                          const char* reason, const std::string& mimeType,
                          const std::vector<std::pair<std::string, std::string>>& extraHeaders) {
  platform::GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(body, length));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), mimeType.c_str());
  // A fresh response-header set; it replaces the response's own headers once attached below.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // Headers set here replace the response's own, so the type and length go in as well.
  soup_message_headers_set_content_type(headers, mimeType.c_str(), nullptr);
  // A negative length, such as -1 for unknown, leaves Content-Length out entirely.
  if (length >= 0) soup_message_headers_set_content_length(headers, length);
  // Replace rather than append, so an extra header named Cache-Control overrides no-store instead
  // of adding a second value.
  for (const auto& [name, value] : extraHeaders) soup_message_headers_replace(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finishSchemeWithStatus(WebKitURISchemeRequest* request, guint status, const char* reason, const std::string& text) {
  // Holds a copy of the text's bytes. Empty text gives a zero-length body with the given status.
  GBytesPtr bytes(g_bytes_new(text.data(), text.size()));
  platform::GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  finishSchemeResponse(request, stream.get(), static_cast<gint64>(text.size()), status, reason,
                       "text/plain; charset=utf-8");
}

void finishSchemeNotFound(WebKitURISchemeRequest* request) {
  // An empty memory stream matches the length of 0 passed below.
  platform::GObjectPtr<GInputStream> empty(g_memory_input_stream_new());
  finishSchemeResponse(request, empty.get(), 0, 404, "Not Found", "text/plain");
}

void finishSchemeError(WebKitURISchemeRequest* request, const std::string& message) {
  // A generic IO failure carrying the message. The caller keeps ownership and frees it after
  // finishing.
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace runtime::webkit
