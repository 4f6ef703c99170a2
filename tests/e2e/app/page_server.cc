/*
 * Runs a libsoup HTTP server on a loopback port the system picks, for pages under test to call.
 * The constructor binds, reads the chosen port back, and installs one catch-all handler. That
 * handler records every request, answers OPTIONS with 405 and unrouted paths with 404, and passes
 * the rest to the Handler stored for that exact path. The catch-all looks routes_ up per request,
 * so routes added after construction take effect. WebSocket paths use a separate libsoup handler
 * that sends each text frame back.
 */
#include "tests/e2e/app/page_server.h"

#include <libsoup/soup.h>

namespace tn::testing {
namespace {

std::string header(SoupMessageHeaders* headers, const char* name) {
  const char* value = soup_message_headers_get_one(headers, name);
  // An absent header becomes "", never a null.
  return value ? value : "";
}

void onWebSocketMessage(SoupWebsocketConnection* connection, gint type, GBytes* message, gpointer) {
  // Binary frames are ignored; only text is echoed.
  if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(message, &size));
  // GBytes carries no terminating NUL, so the copy is bounded by size before being sent as a C
  // string.
  const std::string text(data ? data : "", size);
  soup_websocket_connection_send_text(connection, text.c_str());
}

void onWebSocket(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* connection, gpointer) {
  // The connection lives until the peer closes it.
  g_object_ref(connection);
  g_signal_connect(connection, "message", G_CALLBACK(onWebSocketMessage), nullptr);
  g_signal_connect(connection, "closed", G_CALLBACK(+[](SoupWebsocketConnection* closed, gpointer) { g_object_unref(closed); }), nullptr);
}

}  // namespace

PageServer::PageServer() {
  server_ = soup_server_new(nullptr, nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    g_printerr("PageServer: %s\n", error ? error->message : "cannot listen");
    g_clear_error(&error);
    return;
  }
  GSList* uris = soup_server_get_uris(server_);
  // Only IPv4 is listened on, so the first URI carries the one port.
  if (uris) port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));

  soup_server_add_handler(
      server_, nullptr,
      +[](SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
        auto* self = static_cast<PageServer*>(data);
        SoupMessageHeaders* in = soup_server_message_get_request_headers(message);
        SoupMessageBody* body = soup_server_message_get_request_body(message);
        Request request{soup_server_message_get_method(message), path, header(in, "Cookie"), header(in, "Authorization"),
                        body && body->data ? std::string(body->data, body->length) : std::string()};
        // Recorded before routing, so refused OPTIONS and unknown-path requests also show up in
        // sawRequest.
        self->requests_.push_back(request);
        const auto found = self->routes_.find(request.path);
        // Lookup is exact on the path, which libsoup passes without the query string.
        if (request.method == "OPTIONS" || found == self->routes_.end()) {
          soup_server_message_set_status(message, request.method == "OPTIONS" ? 405 : 404, nullptr);
          return;
        }
        const Answer answer = found->second(request);
        soup_server_message_set_status(message, answer.status, nullptr);
        SoupMessageHeaders* out = soup_server_message_get_response_headers(message);
        for (const auto& [name, value] : answer.headers) soup_message_headers_append(out, name.c_str(), value.c_str());
        // SOUP_MEMORY_COPY is needed because answer is a local destroyed when the lambda returns.
        soup_server_message_set_response(message, answer.contentType.c_str(), SOUP_MEMORY_COPY, answer.body.data(),
                                         answer.body.size());
      },
      this, nullptr);
}

PageServer::~PageServer() {
  if (!server_) return;
  // Closes the listening sockets before the last reference is dropped.
  soup_server_disconnect(server_);
  g_object_unref(server_);
}

// A second route for the same path replaces the first.
void PageServer::route(const std::string& path, Handler handler) { routes_[path] = std::move(handler); }

void PageServer::echoWebSocket(const std::string& path) {
  soup_server_add_websocket_handler(server_, path.c_str(), nullptr, nullptr, onWebSocket, nullptr, nullptr);
}

std::string PageServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Linear scan over every recorded request, in arrival order, with exact method and path match.
bool PageServer::sawRequest(const std::string& method, const std::string& path) const {
  for (const auto& request : requests_) {
    if (request.method == method && request.path == path) return true;
  }
  return false;
}

}  // namespace tn::testing
