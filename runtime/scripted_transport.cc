#include "runtime/scripted_transport.h"

#include <memory>

#include "platform/base/dispatch_queue.h"
#include "runtime/promise.h"

namespace runtime {

void ScriptedTransport::callFunction(const std::string& module, const std::string& method, const Value& args,
                                     IfUndelivered) {
  // There is no page to lose here: every call is recorded.
  platform::DispatchQueue::main()->async(
      [weakSelf = std::weak_ptr<ScriptedTransport*>(alive_), call = FunctionCall{module, method, args}]() mutable {
        auto self = weakSelf.lock();
        if (!self) return;
        ScriptedTransport& transport = **self;
        transport.functionCalls_.push_back(std::move(call));
        if (transport.onFunctionCall_) transport.onFunctionCall_(transport.functionCalls_.back());
      });
}

ScriptedTransport::CallId ScriptedTransport::call(std::string module, std::string method, Value args) {
  const CallId id = nextId_++;
  // The transport may be gone by the time a slow module settles; the reply then goes nowhere.
  std::weak_ptr<ScriptedTransport*> weakSelf = alive_;
  Reply reply = [weakSelf, id](Settlement settlement) {
    platform::DispatchQueue::main()->async([weakSelf, id, settlement = std::move(settlement)]() mutable {
      auto self = weakSelf.lock();
      if (!self) return;
      ScriptedTransport& transport = **self;
      auto [it, inserted] = transport.settlements_.emplace(id, std::move(settlement));
      if (inserted && transport.onSettle_) transport.onSettle_(id, it->second);
    });
  };
  if (!delegate_) {
    makePromise(std::move(reply)).reject("E_NO_RUNTIME", "No runtime is attached");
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
  for (const auto& call : functionCalls_) {
    if (call.module == kDeviceEventEmitterModule && call.method == kDeviceEventEmitterEmit) events.push_back(call.args);
  }
  return events;
}

}  // namespace runtime
