#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/glib_ptr.h"
#include "platform/gtk/signal_connection.h"
#include "runtime/transport.h"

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
// with a rejection, so no page promise is left pending. Answers owed to a page that has since
// been replaced (pageWillLoad) are dropped: their page is gone. Page-side calls queued before an
// answer go to the page ahead of it, so an event a method sends before it resolves arrives first.
//
// Calls out: callFunction queues a page-side call. The calls go in only once the page's bundle
// has run (bundleDidRun), so the UI layer's listeners exist; the calls queued in one main-loop
// turn go in together as one script evaluation, TNRuntime.__callFunctions([[module, method,
// args], ...]), in order (a large turn's list as JSON text the page parses), or earlier, just
// before an answer to the page. Each call is written out as JSON text when it is queued. When a
// new document begins (pageWillLoad) the calls meant for the old page are dropped; open-URL
// events are kept for the next page. When no page will run (no bundle, a failed bundle, a dead
// content process: pageWillNotRun) other calls are not kept at all. While the page is not
// running, at most kMaxWaitingCalls other calls wait; past that the oldest is dropped and a
// console line says so, once per wait. A running page gets every call of the turn, a burst of any
// size included. Open-URL events are never dropped; those still waiting when the transport goes
// away are handed back to LinkingManager for the next runtime.
//
// Threads: main thread only, like the web view.
class WebKitTransport : public Transport, public std::enable_shared_from_this<WebKitTransport> {
 public:
  static constexpr const char* kMessageHandlerName = "tallynest";
  // Enough for any burst a page can be behind by; a page that never runs must not hold more.
  static constexpr std::size_t kMaxWaitingCalls = 1000;
  // Above this much JSON text, a turn's calls reach the page as text for JSON.parse rather than
  // as a script literal.
  static constexpr std::size_t kLiteralLimit = 64 * 1024;

  // Registers the message handler on the view's user content manager; do it before loading.
  static std::shared_ptr<WebKitTransport> create(WebKitWebView* view);
  ~WebKitTransport() override;

  void setDelegate(TransportDelegate* delegate) override { delegate_ = delegate; }
  void callFunction(const std::string& module, const std::string& method, const Value& args) override;

  // The page's lifecycle, from the page host.
  void pageWillLoad();
  void bundleDidRun();
  void pageWillNotRun();

  bool isPageRunning() const { return state_ == PageState::Running; }
  // Counts documents: each pageWillLoad starts a new one.
  std::uint64_t pageGeneration() const { return generation_; }
  std::size_t waitingCount() const { return waiting_.size(); }
  // Script evaluations made so far (each carries every call queued since the one before).
  std::size_t evaluationCount() const { return evaluations_; }

  // From the "script-message-with-reply-received" signal.
  void receiveMessage(JSCValue* message, WebKitScriptMessageReply* reply);

 private:
  enum class PageState { Loading, Running, Absent };
  struct WaitingCall {
    std::string call;                      // [module, method, args] as JSON text
    std::optional<std::string> openedURL;  // set for an open-URL event
  };

  explicit WebKitTransport(WebKitWebView* view);
  void dropOldPageCalls();
  void scheduleDelivery();
  void deliver();

  platform::GObjectPtr<WebKitWebView> view_;
  SignalConnection messageConnection_;
  TransportDelegate* delegate_ = nullptr;
  PageState state_ = PageState::Loading;
  std::uint64_t generation_ = 0;
  std::deque<WaitingCall> waiting_;
  std::size_t waitingOthers_ = 0;  // entries of waiting_ that are not open-URL events
  bool overflowReported_ = false;
  bool deliveryScheduled_ = false;
  std::size_t evaluations_ = 0;
};

}  // namespace runtime::webkit
