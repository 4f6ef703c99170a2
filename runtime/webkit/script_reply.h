#pragma once

#include <functional>
#include <memory>

#include "platform/base/dispatch_queue.h"
#include "platform/base/glib_ptr.h"
#include "platform/base/sequence_checker.h"
#include "runtime/value.h"

typedef struct _JSCContext JSCContext;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;

namespace runtime::webkit {

// The answer to one page message sent with reply: settles the page's promise exactly once, with
// {ok: true, value} or {ok: false, code, message, error}, sent as JSON text that the page's
// runtime parses (cheaper than building the object through the engine's API). One that is
// destroyed unanswered answers with the rejection "E_NO_ANSWER", so a lost callback never leaves
// the page waiting. When pageIsCurrent is given and says false at answer time, the page the
// answer was for has gone and nothing is answered.
//
// Threads: settle and isSettled on the main thread; the destructor hops there when the last owner
// lets go elsewhere.
class ScriptReply {
 public:
  // message: the value the reply belongs to (its context builds the answer).
  // pageIsCurrent: called on the main thread.
  static std::shared_ptr<ScriptReply> create(JSCValue* message, WebKitScriptMessageReply* reply,
                                             std::function<bool()> pageIsCurrent = {});
  ~ScriptReply();
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;

  void settle(const Settlement& settlement);
  void resolve(const Value& value) { settle(Settlement(value)); }
  void reject(std::string code, std::string message) {
    settle(Settlement(Rejection{std::move(code), std::move(message), std::nullopt}));
  }
  bool isSettled() const {
    sequence_.check("isSettled");
    return settled_;
  }

 private:
  ScriptReply(JSCContext* context, WebKitScriptMessageReply* reply, std::function<bool()> pageIsCurrent);

  platform::GObjectPtr<JSCContext> context_;
  WebKitScriptMessageReply* reply_;  // owned reference
  const std::function<bool()> pageIsCurrent_;
  bool settled_ = false;
  [[no_unique_address]] platform::SequenceChecker sequence_{"ScriptReply", platform::DispatchQueue::main()};
};

// The answer object the page's runtime script expects.
Value replyEnvelope(const Settlement& settlement);

}  // namespace runtime::webkit
