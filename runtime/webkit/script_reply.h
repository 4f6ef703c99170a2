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
// Threads: settle and isSettled on the main thread. The last owner may let go on any thread
// (a module's, once the answer it settled has gone out): the engine's reply and context, and
// whether it was settled, are read and let go of on the main thread all the same.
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
  bool isSettled() const;

 private:
  // The engine's objects, and the state only the main thread touches. Main thread only,
  // destroyed there too.
  struct Engine;

  explicit ScriptReply(std::unique_ptr<Engine> engine);

  std::unique_ptr<Engine> engine_;
  [[no_unique_address]] platform::SequenceChecker sequence_{"ScriptReply", platform::DispatchQueue::main()};
};

// The answer object the page's runtime script expects.
Value replyEnvelope(const Settlement& settlement);

}  // namespace runtime::webkit
