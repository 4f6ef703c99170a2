/*
 * Records a scripted page's traffic. call() hands a page call to the delegate with a Reply that
 * posts its settlement into the OutboundStream. callFunction() posts each page-side call there as
 * JSON text. The stream's callback runs answers and decodes calls in posting order, then stores
 * them according to keep_ and passes them to the observers. Both paths reach the transport only
 * through the weak alive_ handle.
 */
#include "runtime/scripted_transport.h"

#include <memory>

#include "platform/base/dispatch_queue.h"
#include "runtime/promise.h"

namespace runtime {

ScriptedTransport::ScriptedTransport(Keep keep) : keep_(keep) {
  stream_ = OutboundStream::create([weakSelf = std::weak_ptr<ScriptedTransport*>(alive_)](
                                       std::vector<OutboundStream::Item>& items) {
    for (auto& item : items) {
      if (item.isAnswer()) {
        // Answers run even after the transport is gone, because each record closure checks
        // weakSelf itself.
        item.answer();
        continue;
      }
      auto self = weakSelf.lock();
      if (!self) continue;
      ScriptedTransport& transport = **self;
      // The call was written by callFunction() as a [module, method, args] array. Text that does
      // not parse or has another shape is skipped silently.
      Value call = Value::parse(item.call, nullptr, /*allow_exceptions=*/false);
      if (!call.is_array() || call.size() != 3) continue;
      FunctionCall made{call[0].get<std::string>(), call[1].get<std::string>(), std::move(call[2])};
      if (transport.keep_ == Keep::Nothing) {
        if (transport.onFunctionCall_) transport.onFunctionCall_(made);
        continue;
      }
      transport.functionCalls_.push_back(std::move(made));
      // The observer sees the stored element rather than the moved-from local.
      if (transport.onFunctionCall_) transport.onFunctionCall_(transport.functionCalls_.back());
    }
  });
}

void ScriptedTransport::callFunction(const std::string& module, const std::string& method, const Value& args,
                                     IfUndelivered) {
  // There is no page to lose here: every call is recorded, in the page's order.
  stream_->postCall(Value::array({module, method, args}).dump(-1, ' ', false, Value::error_handler_t::replace));
}

ScriptedTransport::CallId ScriptedTransport::call(std::string module, std::string method, Value args) {
  // Ids start at 1, which is why pendingCount() subtracts one from nextId_.
  const CallId id = nextId_++;
  // The transport may be gone by the time a slow module settles; the reply then goes nowhere.
  std::weak_ptr<ScriptedTransport*> weakSelf = alive_;
  Reply reply = [weakSelf, stream = stream_, id](Settlement settlement) {
    auto record = [weakSelf, id, settlement = std::move(settlement)]() mutable {
      auto self = weakSelf.lock();
      if (!self) return;
      ScriptedTransport& transport = **self;
      // A promise settles once, so each id arrives here once.
      ++transport.settledCount_;
      if (transport.keep_ == Keep::Nothing) {
        if (transport.onSettle_) transport.onSettle_(id, settlement);
        return;
      }
      const auto& kept = transport.settlements_.emplace(id, std::move(settlement)).first->second;
      if (transport.onSettle_) transport.onSettle_(id, kept);
    };
    // Posting the settlement keeps it behind every page-side call sent earlier on the same stream.
    stream->postAnswer(std::move(record));
  };
  if (!delegate_) {
    // With ReplyThread::Settling the reply runs at once on this thread, so the rejection is
    // already posted when call() returns.
    makePromise(std::move(reply), ReplyThread::Settling).reject("E_NO_RUNTIME", "No runtime is attached");
  } else {
    delegate_->transportDidReceiveCall(CallMessage{std::move(module), std::move(method), std::move(args)}, std::move(reply));
  }
  return id;
}

std::optional<Settlement> ScriptedTransport::settlement(CallId id) const {
  auto it = settlements_.find(id);
  if (it == settlements_.end()) return std::nullopt;
  return it->second;
}

std::vector<Value> ScriptedTransport::events() const {
  std::vector<Value> events;
  // Only device-event emitter emit calls count as events, and their argument lists are returned as
  // they were sent.
  for (const auto& call : functionCalls_) {
    if (call.module == kDeviceEventEmitterModule && call.method == kDeviceEventEmitterEmit) events.push_back(call.args);
  }
  return events;
}

}  // namespace runtime
