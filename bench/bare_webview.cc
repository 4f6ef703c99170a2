// Launch time of a bare web view, to compare ours with: a GtkWindow holding a WebKitWebView that
// loads an html page and a bundle, with none of the host's code. Prints the milliseconds from
// process start to the first painted frame of content (the page reports it after two animation
// frames), then exits (or, with TN_BARE_HOLD set in the environment, stays up until ended).
//
//   bare_webview bench/bare_webview.html path/to/main.jsbundle
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

// Milliseconds since this process started, from /proc/self/stat's start time (clock ticks
// since boot) and the boot-time clock.
double millisecondsSinceProcessStart() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name is in parentheses and may hold spaces: count fields after the last ')'.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long startTicks = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 22) {
      startTicks = std::stoull(field);
      break;
    }
  }
  timespec now {};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const double nowMs = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
  return nowMs - startTicks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Run {
  GMainLoop* loop = nullptr;
  int status = 1;
};

gboolean onMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
  auto* run = static_cast<Run*>(data);
  char* text = jsc_value_to_string(value);
  if (g_strcmp0(text, "painted") == 0) {
    std::printf("first paint: %.1f ms after process start\n", millisecondsSinceProcessStart());
    std::fflush(stdout);
    run->status = 0;
  } else {
    std::fprintf(stderr, "bare_webview: the page reported \"%s\"\n", text ? text : "");
  }
  g_free(text);
  // TN_BARE_HOLD: stay up after the first paint, so the memory of a shown page can be read.
  if (!g_getenv("TN_BARE_HOLD")) g_main_loop_quit(run->loop);
  return TRUE;
}

gboolean onTimeout(gpointer data) {
  std::fprintf(stderr, "bare_webview: no paint within 60 s\n");
  g_main_loop_quit(static_cast<Run*>(data)->loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PAGE.html BUNDLE.js\n", argv[0]);
    return 2;
  }
  gtk_init();

  Run run;
  run.loop = g_main_loop_new(nullptr, FALSE);

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(manager, "bench", nullptr);
  g_signal_connect(manager, "script-message-received::bench", G_CALLBACK(onMessage), &run);

  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 1920, 1080);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
  g_object_unref(manager);
  gtk_window_set_child(GTK_WINDOW(window), view);
  gtk_window_present(GTK_WINDOW(window));

  GFile* page = g_file_new_for_commandline_arg(argv[1]);
  GFile* bundle = g_file_new_for_commandline_arg(argv[2]);
  char* pageURI = g_file_get_uri(page);
  char* bundleURI = g_file_get_uri(bundle);
  char* escapedBundle = g_uri_escape_string(bundleURI, nullptr, FALSE);
  char* uri = g_strconcat(pageURI, "?bundle=", escapedBundle, nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);
  g_free(escapedBundle);
  g_free(bundleURI);
  g_free(pageURI);
  g_object_unref(bundle);
  g_object_unref(page);

  if (!g_getenv("TN_BARE_HOLD")) g_timeout_add_seconds(60, onTimeout, &run);
  g_main_loop_run(run.loop);
  gtk_window_destroy(GTK_WINDOW(window));
  g_main_loop_unref(run.loop);
  return run.status;
}
