#pragma once

#include <memory>
#include <string>

#include "runtime/webkit/gobject_ref.h"
#include "runtime/webkit/scheme_handler.h"
#include "platform/gtk/signal_connection.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;

namespace runtime::webkit {

using platform::gtk::SignalConnection;

// The web view that shows our page: a web context of its own serving our scheme from one
// resources folder, the shared persistent network session, developer extras off, the runtime
// script injected at document start into our pages, and the navigation policy (our pages load;
// http/https links and new windows go to the system browser through platform::Workspace;
// anything else is refused). Main thread.
class PageWebView : public std::enable_shared_from_this<PageWebView> {
 public:
  static std::shared_ptr<PageWebView> create(std::string resourceFolder);
  ~PageWebView();
  PageWebView(const PageWebView&) = delete;
  PageWebView& operator=(const PageWebView&) = delete;

  WebKitWebView* webView() const { return view_.get(); }
  const std::string& resourceFolder() const { return scheme_->resourceFolder(); }

  void loadIndex();

  // From the "decide-policy" signal; true when handled.
  bool decidePolicy(WebKitPolicyDecision* decision, int type);

 private:
  PageWebView() = default;

  std::shared_ptr<ResourceSchemeHandler> scheme_;
  GRef<WebKitWebView> view_;
  SignalConnection policyConnection_;
};

}  // namespace runtime::webkit
