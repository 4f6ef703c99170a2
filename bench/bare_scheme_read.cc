// WebKit alone reading a large file through a custom URI scheme, the reference for the page's
// read of a picked file: a GtkWindow with a bare WebKitWebView whose page (served by the same
// scheme) fetches the file and reads its body to the last byte, once served from a GFileInputStream
// and once from a mapped file. Prints one line per read, "stream: <ms> ms <MB/s> MB/s" or
// "mapped: …", timed in the page from the fetch call to the last byte.
//
//   bare_scheme_read FILE [ROUNDS]
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The page this view runs: it takes rounds from its query string (a missing or zero value becomes
// 1), then for each round fetches /stream and then /mapped from its own origin and adds up chunk
// lengths until the reader reports done. Each result is posted to the "bench" handler as "kind ms
// total", and a final "done" ends the run.
constexpr const char* kPage = R"HTML(<!DOCTYPE html><meta charset="utf-8"><title>bare read</title><script>
async function readAll(path) {
  const start = performance.now();
  const response = await fetch(path);
  const reader = response.body.getReader();
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.byteLength;
  }
  return { ms: performance.now() - start, total };
}
(async () => {
  const rounds = Number(new URLSearchParams(location.search).get('rounds')) || 1;
  for (let i = 0; i < rounds; ++i) {
    for (const kind of ['stream', 'mapped']) {
      const result = await readAll('/' + kind);
      window.webkit.messageHandlers.bench.postMessage(kind + ' ' + result.ms + ' ' + result.total);
    }
  }
  window.webkit.messageHandlers.bench.postMessage('done');
})();
</script>)HTML";

// Shared by onRequest and onMessage through their user-data pointer; status stays 1 unless the
// page posts "done", so the exit code tells whether every read finished.
struct Run {
  GMainLoop* loop = nullptr;
  std::string file;
  int status = 1;
};

// Hands the stream to WebKit as the response body with the given length (-1 when unknown) and
// content type, then drops the response reference made here.
void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, const char* type) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Chooses the body by path: /stream reads the file through g_file_read, /mapped serves the bytes
// of a read-only mapping, and any other path, including the page's own "/", gets kPage; a failed
// open or map falls through to the error answer below.
void onRequest(WebKitURISchemeRequest* request, gpointer data) {
  const auto* run = static_cast<Run*>(data);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  GError* error = nullptr;
  if (path == "/stream") {
    GFile* file = g_file_new_for_path(run->file.c_str());
    GFileInputStream* stream = g_file_read(file, nullptr, &error);
    g_object_unref(file);
    if (stream) {
      // The size query may fail; a length of -1 then leaves WebKit to read the stream to its end.
      GFileInfo* info = g_file_input_stream_query_info(stream, G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, nullptr);
      finish(request, G_INPUT_STREAM(stream), info ? g_file_info_get_size(info) : -1, "text/csv");
      if (info) g_object_unref(info);
      g_object_unref(stream);
      return;
    }
  } else if (path == "/mapped") {
    GMappedFile* mapped = g_mapped_file_new(run->file.c_str(), FALSE, &error);
    if (mapped) {
      // The GBytes keeps the mapping alive on its own, so the mapped-file reference can go at
      // once; the mapping is released with the last bytes reference.
      GBytes* bytes = g_mapped_file_get_bytes(mapped);
      g_mapped_file_unref(mapped);
      GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
      finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)), "text/csv");
      g_object_unref(stream);
      g_bytes_unref(bytes);
      return;
    }
  } else {
    // A length of -1 makes GLib measure kPage up to its terminating NUL; there is no destroy
    // function because the page is a static literal.
    GInputStream* stream = g_memory_input_stream_new_from_data(kPage, -1, nullptr);
    finish(request, stream, -1, "text/html");
    g_object_unref(stream);
    return;
  }
  if (!error) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such path");
  // Ends the fetch in the page with the GError from the failed open or map, which is freed here
  // afterwards.
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Parses "kind ms total". MB/s is bytes per millisecond divided by 1e3: for example, 100000000
// bytes in 50 ms gives 100000000 / 50 / 1e3 = 2000 MB/s. %15s leaves room for the NUL in kind[16],
// and a text that fits neither form is ignored.
gboolean onMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
  auto* run = static_cast<Run*>(data);
  char* text = jsc_value_to_string(value);
  char kind[16] = {};
  double ms = 0, total = 0;
  if (g_strcmp0(text, "done") == 0) {
    run->status = 0;
    g_main_loop_quit(run->loop);
  } else if (std::sscanf(text, "%15s %lf %lf", kind, &ms, &total) == 3) {
    std::printf("%s: %.1f ms %.0f MB/s (%.0f bytes)\n", kind, ms, total / ms / 1e3, total);
    std::fflush(stdout);
  }
  g_free(text);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [ROUNDS]\n", argv[0]);
    return 2;
  }
  gtk_init();
  Run run;
  run.loop = g_main_loop_new(nullptr, FALSE);
  run.file = argv[1];
  // atoi gives 0 for a non-number; the page then falls back to one round.
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 1;

  WebKitWebContext* context = webkit_web_context_new();
  // No destroy function is given: run lives on main's stack until after the loop has ended.
  webkit_web_context_register_uri_scheme(context, "bench", onRequest, &run, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bench");
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // The name matches window.webkit.messageHandlers.bench in the page and the ::bench detail of the
  // signal connected below.
  webkit_user_content_manager_register_script_message_handler(manager, "bench", nullptr);
  g_signal_connect(manager, "script-message-received::bench", G_CALLBACK(onMessage), &run);

  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, nullptr));
  // The view holds both through its construct properties, so main's own references can go here.
  g_object_unref(manager);
  g_object_unref(context);
  gtk_window_set_child(GTK_WINDOW(window), view);
  gtk_window_present(GTK_WINDOW(window));
  const std::string uri = "bench://bench/?rounds=" + std::to_string(rounds);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());

  // Runs until onMessage sees "done"; status is 0 only in that case.
  g_main_loop_run(run.loop);
  gtk_window_destroy(GTK_WINDOW(window));
  g_main_loop_unref(run.loop);
  return run.status;
}
