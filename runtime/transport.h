#pragma once

#include <functional>
#include <string>

#include "runtime/value.h"

namespace runtime {

// One call of a native method from the page.
struct CallMessage {
  std::string module;
  std::string method;
  Value args;  // JSON array
};

// Settles the page-side promise of one call. Called at most once, from any thread: the answer
// takes its place in the page's stream there, behind what that thread sent the page before it.
using Reply = std::function<void(Settlement)>;

// Runs, on the main thread, when a page-side call that must outlive its page could not be made
// before its transport went away, so that its sender can hand it on.
using IfUndelivered = std::function<void()>;

// The runtime's side of a transport. Called on the main thread.
class TransportDelegate {
 public:
  virtual ~TransportDelegate() = default;
  virtual void transportDidReceiveCall(CallMessage call, Reply reply) = 0;
};

// The seam between the runtime and its JavaScript side: method calls in; settlements (through
// Reply), events and other page-side calls out, in one order per page.
// Threads: callFunction and the Replies from any thread; setDelegate on the main thread.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual void setDelegate(TransportDelegate* delegate) = 0;
  // Queues a call of a page-side function, e.g. ("DeviceEventEmitter", "emit", [name, body]),
  // behind everything sent to the page before it. Without ifUndelivered the call belongs to the
  // page of the moment and goes with it; with it, the call outlives its page (an opened URL)
  // and waits for the next one.
  virtual void callFunction(const std::string& module, const std::string& method, const Value& args,
                            IfUndelivered ifUndelivered) = 0;
  void callFunction(const std::string& module, const std::string& method, const Value& args) {
    callFunction(module, method, args, {});
  }
};

// The page-side module and function that deliver events to the UI layer's listeners.
inline constexpr const char* kDeviceEventEmitterModule = "DeviceEventEmitter";
inline constexpr const char* kDeviceEventEmitterEmit = "emit";

}  // namespace runtime
