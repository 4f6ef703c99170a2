/*
 * Carries one page message's answer back to WebKit. ScriptReply owns an Engine holding referenced
 * copies of the JS context and the reply. settle marks the Engine settled and, if the page is
 * still current, sends replyEnvelope's JSON text through answer. The destructor hands the Engine
 * to a main-thread task, which answers with an E_NO_ANSWER rejection if nothing was settled.
 * settle and isSettled are checked against the main thread.
 */
#include "runtime/webkit/script_reply.h"

#include <jsc/jsc.h>
#include <webkit/webkit.h>

#include "platform/base/dispatch_queue.h"
#include "platform/base/glib_ptr.h"

namespace runtime::webkit {
namespace {

constexpr const char* kNoAnswerCode = "E_NO_ANSWER";
constexpr const char* kNoAnswerMessage = "The native call ended without an answer";

// Without a JS context, no value can be built, so the reply fails with the envelope's message, or
// "No answer" when it has none.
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

struct ScriptReply::Engine {
  // Takes its own references to the context and the reply. The reply is released in the
  // destructor, and the context through its GObjectPtr.
  Engine(JSCContext* context, WebKitScriptMessageReply* reply, std::function<bool()> pageIsCurrent)
      : context(context ? JSC_CONTEXT(g_object_ref(context)) : nullptr),
        reply(webkit_script_message_reply_ref(reply)),
        pageIsCurrent(std::move(pageIsCurrent)) {}
  ~Engine() {
    sequence.check("~Engine");
    webkit_script_message_reply_unref(reply);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // With no callback given, the page is always taken to want the answer.
  bool pageWantsAnswer() const { return !pageIsCurrent || pageIsCurrent(); }

  platform::GObjectPtr<JSCContext> context;
  WebKitScriptMessageReply* const reply;  // owned reference
  const std::function<bool()> pageIsCurrent;
  bool settled = false;
  [[no_unique_address]] platform::SequenceChecker sequence{"ScriptReply::Engine", platform::DispatchQueue::main()};
};

Value replyEnvelope(const Settlement& settlement) {
  // For example, a resolved value 3 gives {"ok":true,"value":3}. A rejection's fields get "ok":
  // false added.
  if (const auto* value = std::get_if<Value>(&settlement)) return Value{{"ok", true}, {"value", *value}};
  Value rejection = toValue(std::get<Rejection>(settlement));
  rejection["ok"] = false;
  return rejection;
}

std::shared_ptr<ScriptReply> ScriptReply::create(JSCValue* message, WebKitScriptMessageReply* reply,
                                                 std::function<bool()> pageIsCurrent) {
  // A null message gives a null context, so answer later takes the error-message path.
  auto engine = std::make_unique<Engine>(message ? jsc_value_get_context(message) : nullptr, reply,
                                         std::move(pageIsCurrent));
  return std::shared_ptr<ScriptReply>(new ScriptReply(std::move(engine)));
}

ScriptReply::ScriptReply(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}

ScriptReply::~ScriptReply() {
  // Whoever let go last, the engine's objects are main-thread objects, and whether they were
  // answered is the main thread's to know: both are seen to there.
  platform::DispatchQueue::main()->runOrPost([engine = engine_.release()] {
    std::unique_ptr<Engine> owned(engine);
    // A reply already settled, or one for a page no longer current, is only released.
    if (!owned->settled && owned->pageWantsAnswer()) {
      answer(owned->context.get(), owned->reply, Rejection{kNoAnswerCode, kNoAnswerMessage, std::nullopt});
    }
  });
}

bool ScriptReply::isSettled() const {
  sequence_.check("isSettled");
  return engine_->settled;
}

void ScriptReply::settle(const Settlement& settlement) {
  sequence_.check("settle");
  // A second settle is ignored, which keeps the page's promise settled exactly once.
  if (engine_->settled) return;
  engine_->settled = true;
  // The reply is marked settled even when the page has gone, so the destructor will not answer it
  // later.
  if (!engine_->pageWantsAnswer()) return;
  answer(engine_->context.get(), engine_->reply, settlement);
}

}  // namespace runtime::webkit
