// The engine alone carrying a long string from a page to the UI process the way the runtime
// script sends long arguments: POST bodies of 512 Ki UTF-16 units to a custom scheme, eight in
// flight, each read from its request's body stream on the main thread and finished with 204;
// with none of the host's code. The reference for the export from the page. Prints, per run, the
// MB/s of text from the page's first send to the last body read, and the longest main-loop gap
// beside the idle loop's. Needs a display (Xvfb):
//
//   scheme_path_bench [MiB of bytes, as Base64 text] [runs]
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/main_loop_ticker.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kChunk = 256 * 1024;  // read at a time from a body

constexpr const char* kScheme = "tnbench";
constexpr const char* kPage =
    "<!DOCTYPE html><html><body><script>"
    "window.sendText = async (text) => {"
    "  const inFlight = [];"
    "  for (let at = 0; at < text.length; at += 1 << 19) {"
    "    inFlight.push(fetch('/body', {method: 'POST', body: text.slice(at, at + (1 << 19))}));"
    "    if (inFlight.length >= 8) await inFlight.shift();"
    "  }"
    "  await Promise.all(inFlight);"
    "  return true;"
    "};"
    "</script></body></html>";

struct Bench {
  std::string received;  // reserved once for the whole text
  Clock::time_point lastBody;
  bool loaded = false;
};

void finish(WebKitURISchemeRequest* request, guint status, const char* type, const char* body) {
  GInputStream* stream = g_memory_input_stream_new_from_data(body, static_cast<gssize>(std::strlen(body)), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(std::strlen(body)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void onRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto& bench = *static_cast<Bench*>(data);
  if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") != 0) {
    finish(request, 200, "text/html", kPage);
    return;
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  for (gssize got = 1; body && got > 0;) {
    const std::size_t at = bench.received.size();
    bench.received.resize_and_overwrite(at + kChunk, [&](char* text, std::size_t) {
      got = g_input_stream_read(body, text + at, kChunk, nullptr, nullptr);
      return at + static_cast<std::size_t>(got > 0 ? got : 0);
    });
  }
  if (body) g_object_unref(body);
  bench.lastBody = Clock::now();
  finish(request, 204, "text/plain", "");
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<Bench*>(data)->loaded = true;
}

struct Call {
  bool done = false;
  bool ok = false;
};

void onCalled(GObject* view, GAsyncResult* result, gpointer data) {
  auto& call = *static_cast<Call*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  call.ok = value != nullptr;
  if (error) {
    std::fprintf(stderr, "scheme_path_bench: %s\n", error->message);
    g_error_free(error);
  }
  if (value) g_object_unref(value);
  call.done = true;
}

bool callInPage(WebKitWebView* view, const std::string& body) {
  Call call;
  webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr,
                                                 nullptr, nullptr, onCalled, &call);
  while (!call.done) g_main_context_iteration(nullptr, TRUE);
  return call.ok;
}

}  // namespace

int main(int argc, char** argv) {
  const long mebibytes = argc > 1 ? std::atol(argv[1]) : 64;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  gtk_init();
  Bench bench;
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, kScheme, onRequest, &bench, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), kScheme);
  GtkWidget* window = gtk_window_new();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
  gtk_window_present(GTK_WINDOW(window));
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), &bench);
  webkit_web_view_load_uri(view, (std::string(kScheme) + "://app/").c_str());
  while (!bench.loaded) g_main_context_iteration(nullptr, TRUE);

  const long groups = (mebibytes << 20) / 3;
  const double text = static_cast<double>(groups) * 4;
  // A flat string, as btoa makes an export's text.
  if (!callInPage(view, "window.text = btoa(atob('ABCD'.repeat(" + std::to_string(groups) + "))); return true;")) return 1;
  const double idleMs = MainLoopTicker::idleLongestGapMs();
  int status = 0;
  for (int i = 0; i < runs; ++i) {
    bench.received.clear();
    bench.received.shrink_to_fit();
    // With room for the last read's chunk, so the text is never moved.
    bench.received.reserve(static_cast<std::size_t>(text) + kChunk);
    MainLoopTicker ticker;
    const auto start = Clock::now();
    if (!callInPage(view, "return await window.sendText(window.text);")) status = 1;
    const double gapMs = ticker.longestGapMs();
    const double ms = std::chrono::duration<double, std::milli>(bench.lastBody - start).count();
    if (bench.received.size() != static_cast<std::size_t>(text)) status = 1;
    std::printf("%ld MiB as Base64 text over the scheme, WebKit alone: %.1f ms %.0f MB/s, longest main-loop gap %.1f ms "
                "(idle %.1f ms)\n",
                mebibytes, ms, text / ms / 1e3, gapMs, idleMs);
    std::fflush(stdout);
  }
  gtk_window_destroy(GTK_WINDOW(window));
  g_object_unref(context);
  return status;
}
