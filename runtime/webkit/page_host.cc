/*
 * Connects one web view to the runtime: create registers a script message handler with reply and
 * listens for the view's process termination and load changes, each through a weak reference so
 * the signals never keep the host alive. Page messages are decoded into a Value and dispatched on
 * their "op" field; each one is answered, and each lifecycle step is passed to the transport and
 * turned into a runtime notification.
 */
#include "runtime/webkit/page_host.h"

#include "runtime/view_registry.h"

#include <jsc/jsc.h>
#include <webkit/webkit.h>

#include "runtime/notifications.h"
#include "runtime/page_reset.h"
#include "runtime/runtime.h"
#include "runtime/view_registry.h"
#include "runtime/webkit/js_value.h"
#include "runtime/webkit/script_reply.h"
#include "runtime/webkit/webkit_transport.h"

namespace runtime::webkit {
namespace {

gboolean onMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  if (auto self = SignalConnection::lock<PageHost>(data)) {
    self->receiveMessage(message, reply);
  } else {
    // A message that arrives after the host has gone is still answered, with a rejection.
    ScriptReply::create(message, reply)->reject("E_NO_RUNTIME", "The runtime has stopped");
  }
  // TRUE tells WebKit the reply is taken care of.
  return TRUE;
}

void onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  if (auto self = SignalConnection::lock<PageHost>(data)) self->webProcessTerminated(reason);
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Only the start of a load counts; commits and finishes are ignored.
  if (event != WEBKIT_LOAD_STARTED) return;
  if (auto self = SignalConnection::lock<PageHost>(data)) self->loadStarted();
}

std::string stringField(const Value& message, const char* key) {
  const auto found = message.find(key);
  // Empty when the key is missing or its value is not a string.
  return found != message.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::string describeWebProcessTermination(int reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "The web content process crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "The web content process exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "The web content process was terminated";
    default:
      return "The web content process ended";
  }
}

std::shared_ptr<PageHost> PageHost::create(WebKitWebView* view, PageConfig config,
                                           std::shared_ptr<WebKitTransport> transport) {
  auto host = std::shared_ptr<PageHost>(new PageHost(view, std::move(config), std::move(transport)));
  host->sequence_.check("create");
  const std::weak_ptr<PageHost> weak = host;
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandlerName, nullptr);
  const std::string signal = std::string("script-message-with-reply-received::") + kMessageHandlerName;
  // The handler name after "::" is the signal's detail, so only messages for this handler arrive
  // here.
  host->messageConnection_ = SignalConnection::connect(manager, signal.c_str(), G_CALLBACK(onMessage), weak);
  host->terminatedConnection_ =
      SignalConnection::connect(view, "web-process-terminated", G_CALLBACK(onTerminated), weak);
  host->loadConnection_ = SignalConnection::connect(view, "load-changed", G_CALLBACK(onLoadChanged), weak);
  return host;
}

// The view is referenced so it outlives the destructor's unregistering of the handler.
PageHost::PageHost(WebKitWebView* view, PageConfig config, std::shared_ptr<WebKitTransport> transport)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))), config_(std::move(config)), transport_(std::move(transport)) {}

PageHost::~PageHost() {
  sequence_.check("~PageHost");
  // The connection is cut before unregistering, so no message reaches a host that is being
  // destroyed.
  messageConnection_.disconnect();
  webkit_user_content_manager_unregister_script_message_handler(webkit_web_view_get_user_content_manager(view_.get()),
                                                                kMessageHandlerName, nullptr);
}

void PageHost::receiveMessage(JSCValue* message, WebKitScriptMessageReply* webReply) {
  sequence_.check("receiveMessage");
  auto reply = ScriptReply::create(message, webReply);
  const auto value = valueFromJS(message, kMessageBounds);
  if (!value) return reply->reject("E_INVALID_MESSAGE", value.error());
  // A message that is not an object gets an empty op and is rejected as unknown below.
  const std::string op = value->is_object() ? stringField(*value, "op") : std::string();

  if (op == "start") {
    auto live = runtime_.lock();
    // The secret goes to the first to ask in each page load: the runtime script, before any
    // page code runs.
    const auto secret = transport_->takeArgumentSecret();
    reply->resolve(Value{{"bundleURL", config_.bundleURL},
                         {"moduleName", config_.moduleName},
                         {"viewComponents", live ? describeViewComponents(*live) : Value::array()},
                         {"initialProperties", config_.initialProperties},
                         {"argumentSecret", secret ? Value(*secret) : Value()}});
  } else if (op == "bundleLoaded") {
    // Answered before the transport starts delivering calls.
    reply->resolve(nullptr);
    // The page sends this just before it runs the root component, in the same task; what the
    // transport now evaluates runs after it, once the UI layer's listeners exist.
    transport_->bundleDidRun();
    postBundleDidLoad(runtime_.lock());
  } else if (op == "bundleFailed") {
    // Copied out before resolving; an empty error becomes a generic description.
    std::string error = stringField(*value, "error");
    reply->resolve(nullptr);
    transport_->pageWillNotRun();
    postBundleDidFail(error.empty() ? "The bundle failed to run" : std::move(error));
  } else if (op == "contentAppeared") {
    reply->resolve(nullptr);
    // Only the first report for each host posts; loadStarted does not reset the flag, so a reload
    // posts nothing.
    if (!contentAppeared_) {
      contentAppeared_ = true;
      postContentDidAppear(rootView_.lock());
    }
  } else {
    reply->reject("E_INVALID_MESSAGE", "Unknown page message");
  }
}

void PageHost::webProcessTerminated(int reason) {
  sequence_.check("webProcessTerminated");
  // The transport is told before the failure is posted, as for bundleFailed.
  transport_->pageWillNotRun();
  postBundleDidFail(describeWebProcessTermination(reason));
}

void PageHost::loadStarted() {
  sequence_.check("loadStarted");
  // A new document: what belonged to the old page goes with it; the modules stay.
  transport_->pageWillLoad();
  // Page state is reset only while the runtime still exists.
  if (auto live = runtime_.lock()) resetPageState(*live);
}

}  // namespace runtime::webkit
