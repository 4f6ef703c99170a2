#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "runtime/transport.h"
#include "runtime/value.h"

namespace runtime {

// Where a settlement reaches its Reply: on the main thread (at once when settled there, else
// through the main queue), or at once on the settling thread, as a transport's Reply takes it so
// that the answer keeps its place behind what that thread sent the page before it.
enum class ReplyThread { Main, Settling };

// The settle-once state behind one native call's Resolve and Reject. The first settlement wins and
// is handed to the Reply (see ReplyThread); later ones are ignored (and counted, so debug builds
// and tests can see them). When the last Resolve/Reject copy goes away unsettled, the page's
// promise is rejected with "E_NOT_SETTLED" rather than left pending for ever.
//
// Threads: settle from any thread.
class PromiseState {
 public:
  explicit PromiseState(Reply reply, ReplyThread replyThread = ReplyThread::Main);
  ~PromiseState();
  PromiseState(const PromiseState&) = delete;
  PromiseState& operator=(const PromiseState&) = delete;

  // True when this call settled the promise.
  bool settle(Settlement settlement);
  bool isSettled() const { return settled_.load(std::memory_order_acquire); }

  // Settlements that arrived after the first, across every PromiseState of the process.
  static std::uint64_t ignoredSettlementCount();

 private:
  std::atomic<bool> settled_{false};
  Reply reply_;  // moved out by the one settle that wins the exchange on settled_
  const ReplyThread replyThread_;
};

inline constexpr const char* kNotSettledCode = "E_NOT_SETTLED";
// The code of a call whose native method threw instead of settling: the runtime catches the
// exception at the module boundary and rejects with it, the exception's text as the message.
inline constexpr const char* kNativeExceptionCode = "E_NATIVE_EXCEPTION";
// The code of a call that reached a runtime (or one of its modules) after it was torn down.
inline constexpr const char* kInvalidatedCode = "E_INVALIDATED";

// Resolves the page's promise with a JSON value (string, number, dictionary, array or null).
// Copyable; any thread; shares its state with the Reject of the same call.
class Resolve {
 public:
  explicit Resolve(std::shared_ptr<PromiseState> state) : state_(std::move(state)) {}
  void operator()(Value value = nullptr) const;

 private:
  std::shared_ptr<PromiseState> state_;
};

// Rejects the page's promise with a code, a short message and the platform's error when it gave
// one. Copyable; any thread; shares its state with the Resolve of the same call.
class Reject {
 public:
  explicit Reject(std::shared_ptr<PromiseState> state) : state_(std::move(state)) {}
  void operator()(std::string code, std::string message, std::optional<platform::Error> error = std::nullopt) const;

  // True once the call's promise was settled, through this Reject or its Resolve.
  bool isSettled() const { return state_ && state_->isSettled(); }

 private:
  std::shared_ptr<PromiseState> state_;
};

struct Promise {
  Resolve resolve;
  Reject reject;
};

// A Resolve/Reject pair over one fresh state that ends in reply.
Promise makePromise(Reply reply, ReplyThread replyThread = ReplyThread::Main);

}  // namespace runtime
