/*
 * Adds development tools to one web view: attach turns on developer extras, hooks F12, the context
 * menu and the inspector's signals, and starts folder monitors under the bundle folder. Every
 * signal goes through a free function that locks a weak reference to the PageDevelopment, so a
 * callback that comes after its destruction does nothing. The inspector's own view is moved into a
 * window that this object creates and destroys. Folder changes bump a generation counter and
 * schedule a delayed check, and only the check that carries the latest generation reloads the
 * page.
 */
#include "runtime/webkit/page_development.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <utility>

#include "platform/base/console_log.h"
#include "platform/base/dispatch_queue.h"

namespace runtime::webkit {
namespace {

using platform::gtk::SignalConnection;

// Folders under the bundle folder are watched this deep; a bundle is a few levels at most.
constexpr int kMaxWatchDepth = 8;

gboolean onKeyPressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) {
  // Only a bare F12 counts: a press with any default accelerator modifier held goes on to the
  // page.
  if (keyval != GDK_KEY_F12 || (state & gtk_accelerator_get_default_mod_mask()) != 0) return FALSE;
  if (auto self = SignalConnection::lock<PageDevelopment>(data)) self->showInspector();
  // The key is consumed even when the object has gone.
  return TRUE;
}

// The engine would lay the inspector into the page's window; we give it a window of its own.
gboolean onInspectorAttach(WebKitWebInspector* inspector, gpointer data) {
  // Returning TRUE tells the engine the attach is handled, so it does not place the inspector
  // itself.
  if (auto self = SignalConnection::lock<PageDevelopment>(data)) self->holdInspector(inspector);
  return TRUE;
}

void onInspectorClosed(WebKitWebInspector*, gpointer data) {
  if (auto self = SignalConnection::lock<PageDevelopment>(data)) self->inspectorClosed();
}

gboolean onInspectorWindowCloseRequest(GtkWindow*, gpointer data) {
  auto self = SignalConnection::lock<PageDevelopment>(data);
  if (self) self->closeInspector();
  // When the object has gone, FALSE lets the window close by default.
  return self ? TRUE : FALSE;
}

// After whatever else shapes the page's context menu (an application menu that drops the
// browser's items): Inspect Element stays on it in a development run.
gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
  // If Inspect Element is already on the menu, the menu is left as it is.
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
    auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
    if (webkit_context_menu_item_get_stock_action(entry) == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT) return FALSE;
  }
  // A separator is added only when other items come before the new one.
  if (webkit_context_menu_get_n_items(menu) > 0) webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT));
  // FALSE lets the menu be shown.
  return FALSE;
}

void onFolderChanged(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event, gpointer data) {
  switch (event) {
    // Hints, attribute changes and unmount events change no content, so they cause no reload.
    case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
    case G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED:
    case G_FILE_MONITOR_EVENT_PRE_UNMOUNT:
    case G_FILE_MONITOR_EVENT_UNMOUNTED:
      return;
    default:
      break;
  }
  // Only a created or moved-in entry can be a new folder that needs its own monitor.
  const bool created = event == G_FILE_MONITOR_EVENT_CREATED || event == G_FILE_MONITOR_EVENT_MOVED_IN;
  if (auto self = SignalConnection::lock<PageDevelopment>(data)) self->folderChanged(file, created);
}

}  // namespace

std::shared_ptr<PageDevelopment> PageDevelopment::attach(WebKitWebView* view, const DevelopmentRun& run) {
  auto development = std::shared_ptr<PageDevelopment>(new PageDevelopment());
  development->view_ = view;
  // The weak pointer sets view_ to null when the view is finalized, so every use checks it first.
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&development->view_));
  development->folder_ = run.bundleFolder;

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  // Ahead of the page, so F12 never reaches the page's own key handlers.
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_static_name(keys, "tn-development-inspector");
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  development->connections_.push_back(SignalConnection::connect(
      keys, "key-pressed", G_CALLBACK(onKeyPressed), std::weak_ptr<PageDevelopment>(development)));
  gtk_widget_add_controller(GTK_WIDGET(view), keys);
  development->connections_.push_back(SignalConnection::connect(view, "context-menu", G_CALLBACK(onContextMenu),
                                                                std::weak_ptr<PageDevelopment>(development),
                                                                G_CONNECT_AFTER));
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  development->connections_.push_back(SignalConnection::connect(
      inspector, "attach", G_CALLBACK(onInspectorAttach), std::weak_ptr<PageDevelopment>(development)));
  development->connections_.push_back(SignalConnection::connect(
      inspector, "closed", G_CALLBACK(onInspectorClosed), std::weak_ptr<PageDevelopment>(development)));

  development->watchFolder(run.bundleFolder, 0);
  return development;
}

PageDevelopment::~PageDevelopment() {
  // The connections go first, so no signal reaches this object while the rest is torn down.
  connections_.clear();
  windowConnection_.disconnect();
  if (inspectorWindow_) gtk_window_destroy(inspectorWindow_);
  for (auto& monitor : monitors_) g_file_monitor_cancel(monitor.get());
  // The weak pointer is removed only while the view still exists; after finalization view_ is
  // already null.
  if (view_) g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

void PageDevelopment::showInspector() {
  if (!view_) return;
  // Shown in a window of its own (holdInspector): attached, it would take part of the page's.
  webkit_web_inspector_show(webkit_web_view_get_inspector(view_));
  // The window exists only after an attach request has reached holdInspector; until then there is
  // nothing to raise.
  if (inspectorWindow_) gtk_window_present(inspectorWindow_);
}

void PageDevelopment::holdInspector(WebKitWebInspector* inspector) {
  GtkWidget* inspectorView = GTK_WIDGET(webkit_web_inspector_get_web_view(inspector));
  if (!inspectorView) return;
  if (!inspectorWindow_) {
    inspectorWindow_ = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(inspectorWindow_, kInspectorWindowTitle);
    gtk_window_set_default_size(inspectorWindow_, 1100, 720);
    windowConnection_ = SignalConnection::connect(inspectorWindow_, "close-request",
                                                  G_CALLBACK(onInspectorWindowCloseRequest), weak_from_this());
  }
  // The view is set as the child only when it is not already there, so a repeated attach does not
  // reparent it into the same window.
  if (gtk_widget_get_parent(inspectorView) != GTK_WIDGET(inspectorWindow_)) {
    gtk_window_set_child(inspectorWindow_, inspectorView);
  }
  gtk_window_present(inspectorWindow_);
}

void PageDevelopment::closeInspector() {
  if (view_) webkit_web_inspector_close(webkit_web_view_get_inspector(view_));
  inspectorClosed();
}

void PageDevelopment::inspectorClosed() {
  if (!inspectorWindow_) return;
  windowConnection_.disconnect();
  // The member is cleared before the destroy, so nothing the destroy runs sees a window that is
  // being torn down.
  gtk_window_destroy(std::exchange(inspectorWindow_, nullptr));
}

void PageDevelopment::watchFolder(const std::string& path, int depth) {
  // With the bundle folder at depth 0, folders down to depth 8 are watched; deeper ones are
  // skipped without a message.
  if (depth > kMaxWatchDepth) return;
  platform::GObjectPtr<GFile> folder(g_file_new_for_path(path.c_str()));
  GError* error = nullptr;
  platform::GObjectPtr<GFileMonitor> monitor(
      g_file_monitor_directory(folder.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &error));
  platform::GErrorPtr owned(error);
  if (!monitor) {
    platform::consoleLog("Development run: cannot watch " + path + ": " + (owned ? owned->message : "unknown error"));
    return;
  }
  connections_.push_back(SignalConnection::connect(monitor.get(), "changed", G_CALLBACK(onFolderChanged),
                                                   weak_from_this()));
  monitors_.push_back(std::move(monitor));

  // Symbolic links are not followed, so a link to a folder reports its link type and is not
  // descended into.
  platform::GObjectPtr<GFileEnumerator> children(g_file_enumerate_children(
      folder.get(), G_FILE_ATTRIBUTE_STANDARD_NAME "," G_FILE_ATTRIBUTE_STANDARD_TYPE, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS,
      nullptr, nullptr));
  if (!children) return;
  while (GFileInfo* info = g_file_enumerator_next_file(children.get(), nullptr, nullptr)) {
    platform::GObjectPtr<GFileInfo> held(info);
    if (g_file_info_get_file_type(info) != G_FILE_TYPE_DIRECTORY) continue;
    platform::GCharPtr child(g_build_filename(path.c_str(), g_file_info_get_name(info), nullptr));
    watchFolder(child.get(), depth + 1);
  }
}

void PageDevelopment::folderChanged(GFile* file, bool created) {
  // A new folder is watched along with its subfolders; it is given depth 1 whatever its real
  // depth.
  if (created && file && g_file_query_file_type(file, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr) == G_FILE_TYPE_DIRECTORY) {
    platform::GCharPtr path(g_file_get_path(file));
    if (path) watchFolder(path.get(), 1);
  }
  // Example: changes at 0, 50 and 100 ms set the generation to 1, 2 and 3; the checks at 150, 200
  // and 250 ms carry 1, 2 and 3, and only the last matches, giving one reload.
  const std::uint64_t generation = ++changeGeneration_;
  platform::DispatchQueue::main()->after(std::chrono::milliseconds(kQuietMilliseconds), weak_from_this(),
                                         [generation](PageDevelopment& self) { self.reloadIfQuiet(generation); });
}

void PageDevelopment::reloadIfQuiet(std::uint64_t generation) {
  // An older generation means another change came within the quiet period; a null view means the
  // view is gone.
  if (generation != changeGeneration_ || !view_) return;
  platform::consoleLog("Development run: " + folder_ + " changed, reloading the page");
  webkit_web_view_reload(view_);
}

}  // namespace runtime::webkit
