#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/dispatch_queue.h"
#include "platform/base/glib_ptr.h"
#include "platform/base/sequence_checker.h"
#include "platform/gtk/signal_connection.h"
#include "runtime/value.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;

namespace runtime {
class Runtime;
}

namespace runtime::webkit {

using platform::gtk::SignalConnection;

class WebKitTransport;

// What the page is told when its runtime script starts.
struct PageConfig {
  std::string bundleURL;  // a page URL (see pageURLForBundle)
  std::string moduleName;
  Value initialProperties;
};

// The page's lifecycle, as the runtime script reports it on the "tallynestHost" message handler
// (with reply): "start" (answered with the PageConfig, and the transport's argument secret the
// first time in a page load), "bundleLoaded" (the transport starts
// delivering calls), "bundleFailed" {error} and "contentAppeared". Each new document (a reload, a
// navigation to another of our pages) resets the runtime's page state (resetPageState) and the
// transport's.
// It turns them into the runtime's load notifications: bundle-loaded (object: the runtime),
// bundle-failed ({"error": description}, also when the web content process dies), and
// content-appeared (once per page host, object: the root view).
//
// Threads: main thread only.
class PageHost : public std::enable_shared_from_this<PageHost> {
 public:
  static constexpr const char* kMessageHandlerName = "tallynestHost";

  static std::shared_ptr<PageHost> create(WebKitWebView* view, PageConfig config,
                                          std::shared_ptr<WebKitTransport> transport);
  ~PageHost();
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // The bundle-loaded notification's object.
  void setRuntime(std::weak_ptr<Runtime> runtime) {
    sequence_.check("setRuntime");
    runtime_ = std::move(runtime);
  }
  // The content-appeared notification's object.
  void setRootView(std::weak_ptr<void> rootView) {
    sequence_.check("setRootView");
    rootView_ = std::move(rootView);
  }

  bool hasContentAppeared() const {
    sequence_.check("hasContentAppeared");
    return contentAppeared_;
  }

  // From the web view's signals.
  void receiveMessage(JSCValue* message, WebKitScriptMessageReply* reply);
  void webProcessTerminated(int reason);
  void loadStarted();

 private:
  PageHost(WebKitWebView* view, PageConfig config, std::shared_ptr<WebKitTransport> transport);

  platform::GObjectPtr<WebKitWebView> view_;
  const PageConfig config_;
  const std::shared_ptr<WebKitTransport> transport_;
  std::weak_ptr<Runtime> runtime_;
  std::weak_ptr<void> rootView_;
  bool contentAppeared_ = false;
  SignalConnection messageConnection_;
  SignalConnection terminatedConnection_;
  SignalConnection loadConnection_;
  [[no_unique_address]] platform::SequenceChecker sequence_{"PageHost", platform::DispatchQueue::main()};
};

// The bundle-failed description for a web content process that went away.
std::string describeWebProcessTermination(int reason);

}  // namespace runtime::webkit
