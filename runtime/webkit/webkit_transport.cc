#include "runtime/webkit/webkit_transport.h"

#include <jsc/jsc.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <vector>

#include "platform/base/console_log.h"
#include "platform/base/dispatch_queue.h"
#include "runtime/linking_manager.h"
#include "runtime/webkit/js_value.h"
#include "runtime/webkit/script_reply.h"

namespace runtime::webkit {
namespace {

constexpr const char* kInvalidMessageCode = "E_INVALID_MESSAGE";

gboolean onMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto self = SignalConnection::lock<WebKitTransport>(data);
  if (!self) {
    // The transport is gone; answer anyway so the page's promise settles.
    ScriptReply::create(message, reply)->reject("E_NO_RUNTIME", "The runtime has stopped");
    return TRUE;
  }
  self->receiveMessage(message, reply);
  return TRUE;
}

void onEvaluated(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  // A page-side failure (a throwing listener) is the page's business and already reported
  // there; nothing here waits on the result, but both are ours to free.
  platform::GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
  platform::GErrorPtr owned(error);
}

}  // namespace

std::shared_ptr<WebKitTransport> WebKitTransport::create(WebKitWebView* view) {
  auto transport = std::shared_ptr<WebKitTransport>(new WebKitTransport(view));
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandlerName, nullptr);
  const std::string signal = std::string("script-message-with-reply-received::") + kMessageHandlerName;
  transport->messageConnection_ = SignalConnection::connect(manager, signal.c_str(), G_CALLBACK(onMessage),
                                                            std::weak_ptr<WebKitTransport>(transport));
  return transport;
}

WebKitTransport::WebKitTransport(WebKitWebView* view) : view_(WEBKIT_WEB_VIEW(g_object_ref(view))) {}

WebKitTransport::~WebKitTransport() {
  messageConnection_.disconnect();
  // A URL the desktop handed over is never lost with its page: the next runtime delivers it.
  std::vector<std::string> urls;
  for (auto& waiting : waiting_) {
    if (waiting.openedURL) urls.push_back(std::move(*waiting.openedURL));
  }
  if (!urls.empty()) LinkingManager::returnUndeliveredURLs(std::move(urls));
  if (view_) {
    webkit_user_content_manager_unregister_script_message_handler(
        webkit_web_view_get_user_content_manager(view_.get()), kMessageHandlerName, nullptr);
  }
}

void WebKitTransport::receiveMessage(JSCValue* message, WebKitScriptMessageReply* webReply) {
  // An answer for a page that has been replaced since is dropped; with the transport gone the
  // page is answered all the same, so it never waits.
  // Page-side calls queued before the answer (an event the method sent before it resolved) go to
  // the page ahead of it, so the page has them by the time its promise settles.
  auto reply = ScriptReply::create(
      message, webReply,
      [weakSelf = weak_from_this(), generation = generation_] {
        auto self = weakSelf.lock();
        return !self || self->generation_ == generation;
      },
      [weakSelf = weak_from_this()] {
        if (auto self = weakSelf.lock()) self->deliver();
      });
  auto value = valueFromJS(message);
  if (!value || !value->is_object()) {
    reply->reject(kInvalidMessageCode, "A native call must be an object");
    return;
  }
  const auto module = value->find("module");
  const auto method = value->find("method");
  if (module == value->end() || !module->is_string() || module->get_ref<const std::string&>().empty() ||
      method == value->end() || !method->is_string() || method->get_ref<const std::string&>().empty()) {
    reply->reject(kInvalidMessageCode, "A native call needs a module and a method name");
    return;
  }
  Value args = Value::array();
  if (const auto found = value->find("args"); found != value->end() && !found->is_null()) {
    if (!found->is_array()) {
      reply->reject(kInvalidMessageCode, "The arguments of a native call must be an array");
      return;
    }
    args = std::move(*found);  // a long argument is not copied again
  }
  if (!delegate_) {
    reply->reject("E_NO_RUNTIME", "The runtime is not running");
    return;
  }
  delegate_->transportDidReceiveCall(CallMessage{module->get<std::string>(), method->get<std::string>(), std::move(args)},
                                     ScriptReply::asReply(std::move(reply)));
}

void WebKitTransport::callFunction(const std::string& module, const std::string& method, const Value& args) {
  auto openedURL = LinkingManager::openedURLInCall(module, method, args);
  const bool other = !openedURL;
  // Nobody would ever hear it.
  if (state_ == PageState::Absent && other) return;
  // Written out at once: the text is what goes to the page, and a copy of args would cost more.
  // Appended piece by piece: GCC 12 at -O3 takes `"[" + std::string` for an overlapping copy.
  std::string text(1, '[');
  text += toScriptLiteral(module);
  text.push_back(',');
  text += toScriptLiteral(method);
  text.push_back(',');
  text += args.is_array() ? toScriptLiteral(args) : std::string("[]");
  text.push_back(']');
  waiting_.push_back(WaitingCall{std::move(text), std::move(openedURL)});
  // The bound is for a page that is not running yet; a running one takes the whole turn's calls
  // at the end of the turn, however many there are.
  if (other && state_ != PageState::Running && ++waitingOthers_ > kMaxWaitingCalls) {
    const auto oldest = std::ranges::find_if(waiting_, [](const WaitingCall& c) { return !c.openedURL; });
    waiting_.erase(oldest);
    --waitingOthers_;
    if (!overflowReported_) {
      overflowReported_ = true;
      platform::consoleLog("The page is not running: more than " + std::to_string(kMaxWaitingCalls) +
                           " calls wait for it, dropping the oldest");
    }
  }
  if (state_ == PageState::Running) scheduleDelivery();
}

void WebKitTransport::pageWillLoad() {
  // Calls queued before the first document are for it; later ones were for the page now leaving.
  if (generation_ > 0) dropOldPageCalls();
  ++generation_;
  state_ = PageState::Loading;
}

void WebKitTransport::bundleDidRun() {
  state_ = PageState::Running;
  deliver();
}

void WebKitTransport::pageWillNotRun() {
  state_ = PageState::Absent;
  dropOldPageCalls();
}

void WebKitTransport::dropOldPageCalls() {
  std::erase_if(waiting_, [](const WaitingCall& c) { return !c.openedURL; });
  waitingOthers_ = 0;
  overflowReported_ = false;
}

void WebKitTransport::scheduleDelivery() {
  if (deliveryScheduled_) return;
  deliveryScheduled_ = true;
  // Later in this main-loop turn's wake-up, so a burst of calls goes in as one evaluation.
  platform::DispatchQueue::main()->async([weakSelf = weak_from_this()] {
    auto self = weakSelf.lock();
    if (!self) return;
    self->deliveryScheduled_ = false;
    self->deliver();
  });
}

void WebKitTransport::deliver() {
  if (state_ != PageState::Running || waiting_.empty()) return;
  std::size_t size = 0;
  for (const auto& waiting : waiting_) size += waiting.call.size() + 1;
  // A few calls go in as a literal. A large burst goes in as JSON text inside a string literal
  // that the page reads with JSON.parse, far cheaper than the script parser reading the same
  // data as an object literal. The text is ASCII with no line breaks (see toScriptLiteral), so
  // escaping the backslash and the quote is all a single-quoted literal needs.
  const bool large = size > kLiteralLimit;
  std::string script;
  script.reserve(size + (large ? size / 8 : 0) + 64);
  script += large ? "TNRuntime.__callFunctions(JSON.parse('[" : "TNRuntime.__callFunctions([";
  bool first = true;
  for (const auto& waiting : waiting_) {
    if (!first) script.push_back(',');
    first = false;
    if (!large) {
      script += waiting.call;
      continue;
    }
    for (const char c : waiting.call) {
      if (c == '\\' || c == '\'') script.push_back('\\');
      script.push_back(c);
    }
  }
  script += large ? "]'));" : "]);";
  waiting_.clear();
  waitingOthers_ = 0;
  overflowReported_ = false;
  ++evaluations_;
  webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, onEvaluated, nullptr);
}

}  // namespace runtime::webkit
