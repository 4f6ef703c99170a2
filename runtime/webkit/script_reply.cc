#include "runtime/webkit/script_reply.h"

#include <jsc/jsc.h>
#include <webkit/webkit.h>

#include "platform/base/dispatch_queue.h"

namespace runtime::webkit {
namespace {

constexpr const char* kNoAnswerCode = "E_NO_ANSWER";
constexpr const char* kNoAnswerMessage = "The native call ended without an answer";

void answer(JSCContext* context, WebKitScriptMessageReply* reply, const Settlement& settlement) {
  const Value envelope = replyEnvelope(settlement);
  if (!context) {
    webkit_script_message_reply_return_error_message(reply, envelope.value("message", "No answer").c_str());
    return;
  }
  // Text for JSON.parse needs no ASCII escapes; a NUL in a string is written as \u0000.
  const std::string text = envelope.dump(-1, ' ', /*ensure_ascii=*/false, Value::error_handler_t::replace);
  platform::GObjectPtr<JSCValue> value(jsc_value_new_string(context, text.c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
}

}  // namespace

Value replyEnvelope(const Settlement& settlement) {
  if (const auto* value = std::get_if<Value>(&settlement)) return Value{{"ok", true}, {"value", *value}};
  Value rejection = toValue(std::get<Rejection>(settlement));
  rejection["ok"] = false;
  return rejection;
}

std::shared_ptr<ScriptReply> ScriptReply::create(JSCValue* message, WebKitScriptMessageReply* reply,
                                                 std::function<bool()> pageIsCurrent) {
  return std::shared_ptr<ScriptReply>(
      new ScriptReply(message ? jsc_value_get_context(message) : nullptr, reply, std::move(pageIsCurrent)));
}

ScriptReply::ScriptReply(JSCContext* context, WebKitScriptMessageReply* reply, std::function<bool()> pageIsCurrent)
    : context_(context ? JSC_CONTEXT(g_object_ref(context)) : nullptr),
      reply_(webkit_script_message_reply_ref(reply)),
      pageIsCurrent_(std::move(pageIsCurrent)) {}

ScriptReply::~ScriptReply() {
  if (settled_) {
    webkit_script_message_reply_unref(reply_);
    return;
  }
  // WebKit objects are main-thread objects: answer there.
  platform::DispatchQueue::main()->runOrPost(
      [context = context_.release(), reply = reply_, pageIsCurrent = pageIsCurrent_] {
        platform::GObjectPtr<JSCContext> owned(context);
        if (!pageIsCurrent || pageIsCurrent()) answer(context, reply, Rejection{kNoAnswerCode, kNoAnswerMessage, std::nullopt});
        webkit_script_message_reply_unref(reply);
      });
}

void ScriptReply::settle(const Settlement& settlement) {
  sequence_.check("settle");
  if (settled_) return;
  settled_ = true;
  if (pageIsCurrent_ && !pageIsCurrent_()) return;
  answer(context_.get(), reply_, settlement);
}

}  // namespace runtime::webkit
