#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/transport.h"
#include "runtime/webkit/gobject_ref.h"
#include "platform/gtk/signal_connection.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;

namespace runtime::webkit {

using platform::gtk::SignalConnection;

// The runtime's transport over one WebKitWebView.
//
// Calls in: the page posts {module, method, args} to the script message handler "tallynest",
// registered with reply; each message becomes one CallMessage for the delegate, and its Reply
// settles the page's promise with {ok: true, value} or {ok: false, code, message, error}. A
// malformed message, a call with no delegate, and a Reply dropped unanswered are all answered
// with a rejection, so no page promise is left pending.
//
// Calls out: callFunction evaluates TNRuntime.__callFunction(module, method, args) in the page.
// Until the page's runtime script has started (pageDidStart) the calls wait, in order; when the
// page goes away (pageDidStop) later calls wait for the next start.
//
// Threads: main thread only, like the web view.
class WebKitTransport : public Transport, public std::enable_shared_from_this<WebKitTransport> {
 public:
  static constexpr const char* kMessageHandlerName = "tallynest";

  // Registers the message handler on the view's user content manager; do it before loading.
  static std::shared_ptr<WebKitTransport> create(WebKitWebView* view);
  ~WebKitTransport() override;

  void setDelegate(TransportDelegate* delegate) override { delegate_ = delegate; }
  void callFunction(const std::string& module, const std::string& method, const Value& args) override;

  void pageDidStart();
  void pageDidStop();
  bool isPageStarted() const { return pageStarted_; }

  // From the "script-message-with-reply-received" signal.
  void receiveMessage(JSCValue* message, WebKitScriptMessageReply* reply);

 private:
  explicit WebKitTransport(WebKitWebView* view);
  void evaluate(const std::string& script);

  GRef<WebKitWebView> view_;
  SignalConnection messageConnection_;
  TransportDelegate* delegate_ = nullptr;
  bool pageStarted_ = false;
  std::vector<std::string> waiting_;  // scripts queued while the page is not started
};

}  // namespace runtime::webkit
