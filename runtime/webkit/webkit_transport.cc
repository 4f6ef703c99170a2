#include "runtime/webkit/webkit_transport.h"

#include <jsc/jsc.h>
#include <webkit/webkit.h>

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
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  // A page-side failure (a throwing listener) is the page's business and already reported
  // there; nothing here waits on the result.
  if (error) g_error_free(error);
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

WebKitTransport::WebKitTransport(WebKitWebView* view) : view_(GRef<WebKitWebView>::retain(view)) {}

WebKitTransport::~WebKitTransport() {
  messageConnection_.disconnect();
  if (view_) {
    webkit_user_content_manager_unregister_script_message_handler(
        webkit_web_view_get_user_content_manager(view_.get()), kMessageHandlerName, nullptr);
  }
}

void WebKitTransport::receiveMessage(JSCValue* message, WebKitScriptMessageReply* webReply) {
  auto reply = ScriptReply::create(message, webReply);
  const auto value = valueFromJS(message);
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
    args = *found;
  }
  if (!delegate_) {
    reply->reject("E_NO_RUNTIME", "The runtime is not running");
    return;
  }
  delegate_->transportDidReceiveCall(CallMessage{module->get<std::string>(), method->get<std::string>(), std::move(args)},
                                     ScriptReply::asReply(std::move(reply)));
}

void WebKitTransport::callFunction(const std::string& module, const std::string& method, const Value& args) {
  std::string script = "TNRuntime.__callFunction(";
  script += toScriptLiteral(module);
  script += ',';
  script += toScriptLiteral(method);
  script += ',';
  script += toScriptLiteral(args.is_array() ? args : Value::array());
  script += ");";
  if (!pageStarted_) {
    waiting_.push_back(std::move(script));
    return;
  }
  evaluate(script);
}

void WebKitTransport::pageDidStart() {
  pageStarted_ = true;
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (const auto& script : waiting) evaluate(script);
}

void WebKitTransport::pageDidStop() { pageStarted_ = false; }

void WebKitTransport::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, onEvaluated, nullptr);
}

}  // namespace runtime::webkit
