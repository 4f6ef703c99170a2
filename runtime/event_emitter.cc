/*
 * The listener count lives under mutex_; each method reads the count before and after its change
 * inside the lock, then calls the hooks outside it. sendEvent forwards to the page's device-event
 * emitter through the live runtime.
 */
#include "runtime/event_emitter.h"

#include <algorithm>
#include <cmath>

#include "runtime/runtime.h"
#include "runtime/transport.h"

namespace runtime {

void EventEmitter::sendEvent(const std::string& name, std::optional<Value> body) {
  // Dropped when there is no listener, the name is unsupported, or no runtime is live.
  if (listenerCount() == 0) return;
  const auto supported = supportedEvents();
  if (std::ranges::find(supported, name) == supported.end()) return;
  auto live = runtime();
  if (!live) return;
  // The call's arguments are [name] or [name, body].
  Value args = Value::array({name});
  if (body) args.push_back(std::move(*body));
  live->enqueueJSCall(kDeviceEventEmitterModule, kDeviceEventEmitterEmit, std::move(args));
}

int EventEmitter::listenerCount() const {
  std::lock_guard lock(mutex_);
  return listenerCount_;
}

void EventEmitter::addListener(Value eventName, Resolve resolve, Reject reject) {
  if (!eventName.is_string()) {
    reject("E_INVALID_EVENT_NAME", "Event name is not a string");
    return;
  }
  int before;
  {
    std::lock_guard lock(mutex_);
    // The count before the increment, so only the change from 0 to 1 starts observing.
    before = listenerCount_++;
  }
  if (before == 0) startObserving();
  resolve(nullptr);
}

void EventEmitter::removeListeners(Value count, Resolve resolve, Reject reject) {
  if (!count.is_number() || !std::isfinite(count.get<double>()) || count.get<double>() < 0) {
    reject("E_INVALID_COUNT", "Listener count is not a non-negative number");
    return;
  }
  // The fraction is dropped: 2.7 removes 2. A count at or above the current one clamps to 0 (3
  // listeners, count 5 → 0), and the double comparison happens before any cast to int.
  const double wanted = std::floor(count.get<double>());
  int before;
  int after;
  {
    std::lock_guard lock(mutex_);
    before = listenerCount_;
    listenerCount_ = wanted >= before ? 0 : before - static_cast<int>(wanted);
    after = listenerCount_;
  }
  // Only the change to 0 stops observing; removing any count from 0 listeners calls nothing.
  if (before > 0 && after == 0) stopObserving();
  resolve(nullptr);
}

void EventEmitter::invalidate() { resetListeners(); }

void EventEmitter::resetListeners() {
  int before;
  {
    std::lock_guard lock(mutex_);
    before = listenerCount_;
    listenerCount_ = 0;
  }
  // Same rule as removeListeners: no stopObserving when there were no listeners.
  if (before > 0) stopObserving();
}

}  // namespace runtime
