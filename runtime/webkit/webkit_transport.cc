#include "runtime/webkit/webkit_transport.h"

#include <jsc/jsc.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/console_log.h"
#include "platform/base/dispatch_queue.h"
#include "platform/base/secure_random.h"
#include "runtime/promise.h"
#include "runtime/webkit/call_message.h"
#include "runtime/webkit/argument_request.h"
#include "runtime/webkit/js_value.h"
#include "runtime/webkit/scheme_response.h"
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
  transport->sequence_.check("create");
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandlerName, nullptr);
  const std::string signal = std::string("script-message-with-reply-received::") + kMessageHandlerName;
  transport->messageConnection_ = SignalConnection::connect(manager, signal.c_str(), G_CALLBACK(onMessage),
                                                            std::weak_ptr<WebKitTransport>(transport));
  transport->stream_ = OutboundStream::create(
      [weakSelf = std::weak_ptr<WebKitTransport>(transport)](std::vector<OutboundStream::Item>& items) {
        if (auto self = weakSelf.lock()) return self->take(items);
        // With the transport gone the page is still answered, so it never waits.
        for (auto& item : items) {
          if (item.isAnswer()) item.answer();
        }
      });
  return transport;
}

WebKitTransport::WebKitTransport(WebKitWebView* view) : view_(WEBKIT_WEB_VIEW(g_object_ref(view))) {}

WebKitTransport::~WebKitTransport() {
  sequence_.check("~WebKitTransport");
  messageConnection_.disconnect();
  // What outlives its page is never lost with its transport: its sender hands it on.
  std::vector<IfUndelivered> undelivered;
  for (auto& waiting : waiting_) {
    if (waiting.ifUndelivered) undelivered.push_back(std::move(waiting.ifUndelivered));
  }
  for (auto& item : stream_->takeAll()) {
    if (item.isAnswer()) {
      item.answer();
    } else if (item.ifUndelivered) {
      undelivered.push_back(std::move(item.ifUndelivered));
    }
  }
  for (auto& handOn : undelivered) handOn();
  if (view_) {
    webkit_user_content_manager_unregister_script_message_handler(
        webkit_web_view_get_user_content_manager(view_.get()), kMessageHandlerName, nullptr);
  }
}

Reply WebKitTransport::replyTo(JSCValue* message, WebKitScriptMessageReply* webReply) {
  // An answer for a page that has been replaced since is dropped; with the transport gone the
  // page is answered all the same, so it never waits.
  auto reply = ScriptReply::create(message, webReply, [weakSelf = weak_from_this(), generation = generation_] {
    auto self = weakSelf.lock();
    if (self) self->sequence_.check("pageIsCurrent");
    return !self || self->generation_ == generation;
  });
  // The answer takes its place in the stream, behind what was sent to the page before it.
  return [stream = stream_, reply = std::move(reply)](Settlement settlement) {
    stream->postAnswer([reply, settlement = std::move(settlement)] { reply->settle(settlement); });
  };
}

void WebKitTransport::receiveMessage(JSCValue* message, WebKitScriptMessageReply* webReply) {
  sequence_.check("receiveMessage");
  Reply reply = replyTo(message, webReply);
  std::expected<CallMessage, std::string> call = std::unexpected("A native call must be an object");
  if (jsc_value_is_string(message)) {
    platform::GCharPtr text(jsc_value_to_string(message));
    call = callFromText(text ? text.get() : "",
                        [this](std::uint64_t number, std::size_t count) { return bodies_.take(number, count); });
  } else if (auto value = valueFromJS(message, kMessageBounds); !value) {
    call = std::unexpected(std::move(value.error()));
  } else {
    call = callFromObject(std::move(*value));
  }
  if (!call) return makePromise(std::move(reply), ReplyThread::Settling).reject(kInvalidMessageCode, std::move(call.error()));
  if (!delegate_) {
    return makePromise(std::move(reply), ReplyThread::Settling).reject("E_NO_RUNTIME", "The runtime is not running");
  }
  delegate_->transportDidReceiveCall(std::move(*call), std::move(reply));
}

void WebKitTransport::newArgumentSecret() {
  std::array<std::uint8_t, 32> bytes{};
  // Without the kernel's generator no secret is made, and no body is read.
  argumentSecret_.clear();
  argumentSecretHandedOut_ = false;
  if (!platform::secureRandomBytes(bytes)) return;
  static constexpr char kHex[] = "0123456789abcdef";
  for (const std::uint8_t byte : bytes) {
    argumentSecret_.push_back(kHex[byte >> 4]);
    argumentSecret_.push_back(kHex[byte & 15]);
  }
}

std::optional<std::string> WebKitTransport::takeArgumentSecret() {
  sequence_.check("takeArgumentSecret");
  if (argumentSecretHandedOut_ || argumentSecret_.empty()) return std::nullopt;
  argumentSecretHandedOut_ = true;
  return argumentSecret_;
}

void WebKitTransport::receiveArgumentBody(WebKitURISchemeRequest* request) {
  sequence_.check("receiveArgumentBody");
  // Nothing of the body is touched before the request proves the runtime script made it.
  if (!provesSecret(request, view_.get(), argumentSecret_, kArgumentSecretHeader)) {
    return finishSchemeWithStatus(request, 403, "Forbidden");
  }
  const auto place = argumentPlace(webkit_uri_scheme_request_get_path(request), kArgumentsPathPrefix);
  if (!place) return finishSchemeWithStatus(request, 404, "Not Found");
  if (auto refusal = receiveBody(request, *place, bodies_, kMaxBodyBytes)) {
    return finishSchemeWithStatus(request, 400, "Bad Request", *refusal);
  }
  finishSchemeWithStatus(request, 204, "No Content");
}

void WebKitTransport::callFunction(const std::string& module, const std::string& method, const Value& args,
                                   IfUndelivered ifUndelivered) {
  // Written out here, on the sender's thread: the text is what goes to the page.
  // Appended piece by piece: GCC 12 at -O3 takes `"[" + std::string` for an overlapping copy.
  std::string text(1, '[');
  text += toScriptLiteral(module);
  text.push_back(',');
  text += toScriptLiteral(method);
  text.push_back(',');
  text += args.is_array() ? toScriptLiteral(args) : std::string("[]");
  text.push_back(']');
  stream_->postCall(std::move(text), std::move(ifUndelivered));
}

void WebKitTransport::take(std::vector<OutboundStream::Item>& items) {
  sequence_.check("take");
  for (auto& item : items) {
    if (!item.isAnswer()) {
      wait(std::move(item));
      continue;
    }
    // The calls posted before the answer reach the page ahead of it.
    deliver();
    item.answer();
  }
  deliver();
}

void WebKitTransport::wait(OutboundStream::Item item) {
  const bool other = !item.ifUndelivered;
  // Nobody would ever hear it.
  if (state_ == PageState::Absent && other) return;
  waiting_.push_back(WaitingCall{std::move(item.call), std::move(item.ifUndelivered)});
  // The bound is for a page that is not running yet; a running one takes every call.
  if (other && state_ != PageState::Running && ++waitingOthers_ > kMaxWaitingCalls) {
    const auto oldest = std::ranges::find_if(waiting_, [](const WaitingCall& c) { return !c.ifUndelivered; });
    waiting_.erase(oldest);
    --waitingOthers_;
    if (!overflowReported_) {
      overflowReported_ = true;
      platform::consoleLog("The page is not running: more than " + std::to_string(kMaxWaitingCalls) +
                           " calls wait for it, dropping the oldest");
    }
  }
}

std::size_t WebKitTransport::waitingCount() {
  sequence_.check("waitingCount");
  stream_->flush();
  return waiting_.size();
}

void WebKitTransport::pageWillLoad() {
  sequence_.check("pageWillLoad");
  // What was posted so far was meant for the page now leaving (or, before the first document,
  // for the first one).
  stream_->flush();
  // Calls queued before the first document are for it; later ones were for the page now leaving.
  if (generation_ > 0) dropOldPageCalls();
  bodies_.reset();
  newArgumentSecret();
  ++generation_;
  state_ = PageState::Loading;
}

void WebKitTransport::bundleDidRun() {
  sequence_.check("bundleDidRun");
  stream_->flush();
  state_ = PageState::Running;
  deliver();
}

void WebKitTransport::pageWillNotRun() {
  sequence_.check("pageWillNotRun");
  stream_->flush();
  state_ = PageState::Absent;
  dropOldPageCalls();
  bodies_.reset();
  // No page runs to send bodies.
  newArgumentSecret();
  argumentSecretHandedOut_ = true;
}

void WebKitTransport::dropOldPageCalls() {
  std::erase_if(waiting_, [](const WaitingCall& c) { return !c.ifUndelivered; });
  waitingOthers_ = 0;
  overflowReported_ = false;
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
