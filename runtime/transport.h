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

// Settles the page-side promise of one call. Called at most once, on the main thread.
using Reply = std::function<void(Settlement)>;

// The runtime's side of a transport. Called on the main thread.
class TransportDelegate {
 public:
  virtual ~TransportDelegate() = default;
  virtual void transportDidReceiveCall(CallMessage call, Reply reply) = 0;
};

// The seam between the runtime and its JavaScript side: method calls in; settlements (through
// Reply), events and other page-side calls out. Main thread only.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual void setDelegate(TransportDelegate* delegate) = 0;
  // Queue a call of a page-side function, e.g. ("DeviceEventEmitter", "emit", [name, body]).
  virtual void callFunction(const std::string& module, const std::string& method, const Value& args) = 0;
};

// The page-side module and function that deliver events to the UI layer's listeners.
inline constexpr const char* kDeviceEventEmitterModule = "DeviceEventEmitter";
inline constexpr const char* kDeviceEventEmitterEmit = "emit";

}  // namespace runtime
