#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/glib_ptr.h"
#include "platform/gtk/signal_connection.h"
#include "runtime/webkit/development_run.h"

typedef struct _GFile GFile;
typedef struct _GFileMonitor GFileMonitor;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebInspector WebKitWebInspector;
typedef struct _WebKitWebView WebKitWebView;

namespace runtime::webkit {

// The development side of one page, built into development builds only: the engine's developer
// extras and the page's console on (the console goes to standard error), F12 and the context
// menu's Inspect Element opening the Web Inspector in a window of its own, and the page reloaded when a file in the bundle folder (or a
// folder under it) changes, once for a burst of changes: each change restarts a short quiet
// period, and the reload comes when it ends. The page's view is held weakly: it owns us. Main
// thread.
class PageDevelopment : public std::enable_shared_from_this<PageDevelopment> {
 public:
  // How long the bundle folder must stay quiet before the page reloads.
  static constexpr int kQuietMilliseconds = 150;
  static constexpr const char* kInspectorWindowTitle = "Web Inspector \u2014 TallyNest.AI";

  static std::shared_ptr<PageDevelopment> attach(WebKitWebView* view, const DevelopmentRun& run);
  ~PageDevelopment();
  PageDevelopment(const PageDevelopment&) = delete;
  PageDevelopment& operator=(const PageDevelopment&) = delete;

  // Opens the Web Inspector of the page in its window.
  void showInspector();
  // From the inspector's attach request: its view goes into the inspector's own window.
  void holdInspector(WebKitWebInspector* inspector);
  // The inspector's window was closed by the user: the inspector closes with it.
  void closeInspector();
  // The inspector has closed: its window goes.
  void inspectorClosed();
  // From a folder monitor: something in the bundle folder changed.
  void folderChanged(GFile* file, bool created);

 private:
  PageDevelopment() = default;
  void watchFolder(const std::string& path, int depth);
  void reloadIfQuiet(std::uint64_t generation);

  WebKitWebView* view_ = nullptr;  // a GObject weak pointer: null once the view is gone
  std::string folder_;
  std::vector<platform::GObjectPtr<GFileMonitor>> monitors_;
  std::vector<platform::gtk::SignalConnection> connections_;
  GtkWindow* inspectorWindow_ = nullptr;  // ours, destroyed when the inspector closes
  platform::gtk::SignalConnection windowConnection_;
  std::uint64_t changeGeneration_ = 0;
};

}  // namespace runtime::webkit
