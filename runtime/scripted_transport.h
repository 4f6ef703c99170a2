#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/outbound_stream.h"
#include "runtime/transport.h"

namespace runtime {

// A transport for tests and tn-headless: the caller injects page calls with call() and reads what
// the runtime sent back (settlements by call id, page-side function calls in order). A transport
// made with Keep::Nothing only hands each to its observers and counts the settlements, so a long
// run does not grow (tn-headless).
//
// Threads: call() and the accessors on the main thread. Page-side calls and the Replies may come
// from any thread. Calls and settlements go through one OutboundStream, as a page's would, and are
// recorded in its order on the main thread. A call answered at once (a main-queue method) is
// settled before call() returns: take its id from nextCallId() first to follow it.
class ScriptedTransport : public Transport {
 public:
  struct FunctionCall {
    std::string module;
    std::string method;
    Value args;
  };
  using CallId = std::uint64_t;
  enum class Keep { Everything, Nothing };

  explicit ScriptedTransport(Keep keep = Keep::Everything);
  ScriptedTransport(const ScriptedTransport&) = delete;
  ScriptedTransport& operator=(const ScriptedTransport&) = delete;

  void setDelegate(TransportDelegate* delegate) override { delegate_ = delegate; }
  using Transport::callFunction;
  void callFunction(const std::string& module, const std::string& method, const Value& args,
                    IfUndelivered ifUndelivered) override;

  // Sends a call as the page would; its settlement later lands in settlement(id) and, when set,
  // in the settlement observer. With no delegate the call is rejected with "E_NO_RUNTIME".
  CallId call(std::string module, std::string method, Value args);
  // The id the next call() gets.
  CallId nextCallId() const { return nextId_; }

  // With Keep::Nothing, settlement() is always empty and functionCalls() and events() too.
  std::optional<Settlement> settlement(CallId id) const;
  std::size_t settlementCount() const { return settledCount_; }
  std::size_t pendingCount() const { return nextId_ - 1 - settledCount_; }
  const std::vector<FunctionCall>& functionCalls() const { return functionCalls_; }
  // The events sent so far, as the (name[, body]) argument lists of the device-event emitter.
  std::vector<Value> events() const;
  bool hasDelegate() const { return delegate_ != nullptr; }

  void setSettlementObserver(std::function<void(CallId, const Settlement&)> observer) { onSettle_ = std::move(observer); }
  void setFunctionCallObserver(std::function<void(const FunctionCall&)> observer) { onFunctionCall_ = std::move(observer); }

 private:
  // Replies hold this weakly: a settlement that arrives after the transport is gone is dropped.
  const std::shared_ptr<ScriptedTransport*> alive_ = std::make_shared<ScriptedTransport*>(this);
  std::shared_ptr<OutboundStream> stream_;
  const Keep keep_;
  TransportDelegate* delegate_ = nullptr;
  CallId nextId_ = 1;
  std::size_t settledCount_ = 0;
  std::map<CallId, Settlement> settlements_;
  std::vector<FunctionCall> functionCalls_;
  std::function<void(CallId, const Settlement&)> onSettle_;
  std::function<void(const FunctionCall&)> onFunctionCall_;
};

}  // namespace runtime
