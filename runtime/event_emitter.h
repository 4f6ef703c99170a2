#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/module_registry.h"
#include "runtime/native_module.h"

namespace runtime {

// Base of modules that send events to the UI layer. The page adds and removes listeners through the
// exported methods addListener(eventName) and removeListeners(count); the base counts them and calls
// startObserving() when the count goes from 0 to 1 and stopObserving() when it returns to 0 (or on
// teardown with listeners left). sendEvent reaches the page's device-event emitter only while a
// listener exists and only for a supported name; otherwise the event is dropped.
//
// Threads: addListener, removeListeners, the hooks and invalidate run on the module's method queue;
// sendEvent and listenerCount may be called from any thread. mutex_ guards listenerCount_.
class EventEmitter : public NativeModule {
 public:
  // The names this module sends; fixed for the module's life.
  virtual std::vector<std::string> supportedEvents() const = 0;

  // Sends (name, body) or, with no body, (name) to the page. Any thread.
  void sendEvent(const std::string& name, std::optional<Value> body = std::nullopt);

  int listenerCount() const;

  // Exported: counts one listener for eventName (a string).
  void addListener(Value eventName, Resolve resolve, Reject reject);
  // Exported: forgets count listeners (a non-negative number); the count never goes below 0.
  void removeListeners(Value count, Resolve resolve, Reject reject);

  // Subclasses that override it call EventEmitter::invalidate() too.
  void invalidate() override;

  // Forgets every listener (their page has gone), calling stopObserving() when there were any.
  // On the method queue.
  void resetListeners();

  template <class T>
  static void exportBaseMethods(MethodTable<T>& table) {
    table.add("addListener", &EventEmitter::addListener);
    table.add("removeListeners", &EventEmitter::removeListeners);
  }

 protected:
  virtual void startObserving() {}
  virtual void stopObserving() {}

 private:
  mutable std::mutex mutex_;  // guards listenerCount_
  int listenerCount_ = 0;
};

}  // namespace runtime
