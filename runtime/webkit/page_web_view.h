#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/glib_ptr.h"
#include "platform/ui/workspace.h"
#include "runtime/host_services.h"
#include "runtime/link_inbox.h"
#include "runtime/webkit/scheme_handler.h"
#include "platform/gtk/signal_connection.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;

namespace runtime::webkit {

using platform::gtk::SignalConnection;

// The web view that shows our page: a web context of its own serving our scheme from one
// resources folder, the shared persistent network session, developer extras off, the runtime
// script injected at document start into our pages, and the navigation policy (see
// decideNavigation: our pages load; http/https links the user follows go to the system browser
// through platform::Workspace; public-scheme URLs go to the host's LinkInbox; anything
// else is refused). The page may call any http/https server with no CORS check (the view's CORS
// allowlist), read the files the user picked for it (the host's PickedFiles, cleared as each page
// load starts) and gets an application's context menu (see trimContextMenu). The Edit menu's commands reach the page through the widget actions GTK's
// text widgets also answer ("clipboard.copy", …), run as the engine's editing commands. Main
// thread.
class PageWebView : public std::enable_shared_from_this<PageWebView> {
 public:
  // In a development build, set in the environment (to anything), the page's console messages are
  // written out, one line each (the web engine writes them to standard error). The program users
  // get reads no such variable.
  static constexpr const char* kPageConsoleVariable = "TALLYNEST_PAGE_CONSOLE";

  // Serves resourceFolders (the first that has a file wins). Links the user follows out of our
  // pages go to the services' workspace, public-scheme URLs to their link inbox.
  static std::shared_ptr<PageWebView> create(std::vector<std::string> resourceFolders, const HostServices& services);
  ~PageWebView();
  PageWebView(const PageWebView&) = delete;
  PageWebView& operator=(const PageWebView&) = delete;

  WebKitWebView* webView() const { return view_.get(); }
  const std::string& resourceFolder() const { return scheme_->resourceFolder(); }
  // Where host services under kHostPathPrefix are added.
  ResourceSchemeHandler& scheme() const { return *scheme_; }

  void loadIndex();

  // From the "decide-policy" signal; true when handled.
  bool decidePolicy(WebKitPolicyDecision* decision, int type);

  // Runs one of the engine's editing commands ("Copy", "Undo", …) on the page.
  void executeEditingCommand(const char* command);

  // From the "load-changed" signal, as a new document starts loading.
  void pageLoadStarted();

 private:
  PageWebView() = default;

  std::shared_ptr<ResourceSchemeHandler> scheme_;
  std::shared_ptr<platform::Workspace> workspace_;
  std::shared_ptr<LinkInbox> links_;
  std::shared_ptr<PickedFiles> pickedFiles_;
  platform::GObjectPtr<WebKitWebView> view_;
  SignalConnection policyConnection_;
  SignalConnection contextMenuConnection_;
  SignalConnection loadConnection_;
  std::vector<SignalConnection> editingConnections_;
};

}  // namespace runtime::webkit
