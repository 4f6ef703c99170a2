#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/dispatch_queue.h"
#include "platform/base/glib_ptr.h"
#include "platform/base/sequence_checker.h"
#include "platform/gtk/signal_connection.h"
#include "runtime/outbound_stream.h"
#include "runtime/transport.h"
#include "runtime/webkit/argument_bodies.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace runtime::webkit {

using platform::gtk::SignalConnection;

// The runtime's transport over one WebKitWebView.
//
// Calls in: the page posts each call to the script message handler "tallynest", registered with
// reply, as the JSON text [module, method, args] or [module, method, args, holes, number] (or as
// an object {module, method, args}). A string argument too long for one message crosses before
// its call as page-scheme POST bodies to kArgumentsPathPrefix + "<number>/<string>/<offset>/
// <length>": the call's number, the string's index among the call's, the UTF-16 offset where the
// body starts and the string's length; the web process encodes the text, so the host's main
// thread only reads bytes. Only a request carrying the page load's argument secret in the
// kArgumentSecretHeader header is read (a Blob body would crash the engine as it is read, and
// page code cannot know the secret): any other is refused unread. A body is answered 204, or 400
// with the text of the bound it breaks (see ArgumentBodies); the call is then refused with
// "E_INVALID_MESSAGE" and that text. holes lists, in the order of the strings, the path through
// args where each goes. Each call becomes
// one CallMessage for the delegate, and its Reply settles the page's promise with {ok: true,
// value} or {ok: false, code, message, error}, as JSON text. A malformed message, a call with no
// delegate, and a Reply dropped unanswered are all answered with a rejection, so no page promise
// is left pending. Answers owed to a page that has since been replaced (pageWillLoad) are
// dropped: their page is gone; so are the pieces it sent.
//
// Calls out: one OutboundStream carries page-side calls and answers in the order they were
// posted, from any thread. Page-side calls go in only once the page's bundle has run
// (bundleDidRun), so the UI layer's listeners exist; consecutive calls go in together as one
// script evaluation, TNRuntime.__callFunctions([[module, method, args], ...]) (a large batch as
// JSON text the page parses), and an answer leaves at its place in that order through its
// script-message reply. Each call is written out as JSON text on the thread that posts it. When a
// new document begins (pageWillLoad) the calls meant for the old page are dropped; calls that
// outlive their page (opened URLs) are kept for the next one. When no page will run (no bundle, a
// failed bundle, a dead content process: pageWillNotRun) other calls are not kept at all. While
// the page is not running, at most kMaxWaitingCalls other calls wait; past that the oldest is
// dropped and a console line says so, once per wait. A running page gets every call, a burst of
// any size included. Calls that outlive their page are never dropped; those still undelivered
// when the transport goes away run their IfUndelivered.
//
// Threads: callFunction and the Replies it hands out from any thread; everything else on the main
// thread, like the web view.
class WebKitTransport : public Transport, public std::enable_shared_from_this<WebKitTransport> {
 public:
  static constexpr const char* kMessageHandlerName = "tallynest";
  // Enough for any burst a page can be behind by; a page that never runs must not hold more.
  static constexpr std::size_t kMaxWaitingCalls = 1000;
  // Above this much JSON text, a batch of calls reaches the page as text for JSON.parse rather
  // than as a script literal.
  static constexpr std::size_t kLiteralLimit = 64 * 1024;

  // Registers the message handler on the view's user content manager; do it before loading.
  static std::shared_ptr<WebKitTransport> create(WebKitWebView* view);
  ~WebKitTransport() override;

  void setDelegate(TransportDelegate* delegate) override {
    sequence_.check("setDelegate");
    delegate_ = delegate;
  }
  using Transport::callFunction;
  void callFunction(const std::string& module, const std::string& method, const Value& args,
                    IfUndelivered ifUndelivered) override;

  // The page's lifecycle, from the page host.
  void pageWillLoad();
  void bundleDidRun();
  void pageWillNotRun();

  bool isPageRunning() const {
    sequence_.check("isPageRunning");
    return state_ == PageState::Running;
  }
  // Counts documents: each pageWillLoad starts a new one.
  std::uint64_t pageGeneration() const {
    sequence_.check("pageGeneration");
    return generation_;
  }
  // The calls waiting for a page to run, once everything posted so far has been taken in.
  std::size_t waitingCount();
  // Script evaluations made so far (each carries every call posted since the one before).
  std::size_t evaluationCount() const {
    sequence_.check("evaluationCount");
    return evaluations_;
  }

  // Where the page posts the bodies of long strings, and the header that proves the runtime
  // script sent them.
  static constexpr const char* kArgumentsPathPrefix = "/_tn/args/";
  static constexpr const char* kArgumentSecretHeader = "TN-Argument-Secret";
  // The most text the long strings of one call may hold together (see ArgumentBodies).
  static constexpr std::size_t kMaxLongStringBytes = ArgumentBodies::kMaxBytes;
  // A body holds at most 1 Mi UTF-16 units (the runtime script sends half that), at most 3 bytes
  // of UTF-8 a unit.
  static constexpr std::size_t kMaxBodyBytes = 3u << 20;
  // The storage the long strings of the call being sent hold now.
  std::size_t heldLongStringBytes() const {
    sequence_.check("heldLongStringBytes");
    return bodies_.heldBytes();
  }

  // The secret of the current page load, handed out once: to the runtime script, which asks
  // before the bundle runs. None once handed out.
  std::optional<std::string> takeArgumentSecret();
  // The secret, for tests that act as the runtime script.
  const std::string& argumentSecret() const {
    sequence_.check("argumentSecret");
    return argumentSecret_;
  }
  // From the page scheme, for a request under kArgumentsPathPrefix: finishes it.
  void receiveArgumentBody(WebKitURISchemeRequest* request);
  // From the "script-message-with-reply-received" signal.
  void receiveMessage(JSCValue* message, WebKitScriptMessageReply* reply);

 private:
  enum class PageState { Loading, Running, Absent };
  struct WaitingCall {
    std::string call;  // [module, method, args] as JSON text
    IfUndelivered ifUndelivered;
  };

  explicit WebKitTransport(WebKitWebView* view);
  // The stream's sink: calls wait for the page or go in batches; answers leave in their place.
  void take(std::vector<OutboundStream::Item>& items);
  void wait(OutboundStream::Item item);
  void dropOldPageCalls();
  void deliver();
  void newArgumentSecret();
  Reply replyTo(JSCValue* message, WebKitScriptMessageReply* webReply);

  platform::GObjectPtr<WebKitWebView> view_;
  SignalConnection messageConnection_;
  std::shared_ptr<OutboundStream> stream_;
  TransportDelegate* delegate_ = nullptr;
  PageState state_ = PageState::Loading;
  std::uint64_t generation_ = 0;
  std::deque<WaitingCall> waiting_;
  std::size_t waitingOthers_ = 0;  // entries of waiting_ that do not outlive their page
  bool overflowReported_ = false;
  std::size_t evaluations_ = 0;
  // The long strings of the call the page is sending, each gathered from its bodies.
  ArgumentBodies bodies_;
  std::string argumentSecret_;
  bool argumentSecretHandedOut_ = false;
  [[no_unique_address]] platform::SequenceChecker sequence_{"WebKitTransport", platform::DispatchQueue::main()};
};

}  // namespace runtime::webkit
