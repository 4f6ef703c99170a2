#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/module_registry.h"
#include "runtime/native_module.h"
#include "runtime/transport.h"
#include "runtime/value.h"

namespace runtime {

class ViewRegistry;

// The live runtime instance: the registered modules' instances, bound to one transport. Calls from
// the page arrive through the transport and run on each module's method queue; calls into the page
// (events) leave through enqueueJSCall.
//
//   auto live = runtime::Runtime::create(transport);
//   live->enqueueJSCall("DeviceEventEmitter", "emit", runtime::Value::array({"TNLogoutRequested"}));
//   live->invalidate();
//
// Threads: create, invalidate and the transport delegate on the main thread; enqueueJSCall and
// moduleForName from any thread. modules_ is written only while create runs, before the instance
// is shared, and read-only afterwards. valid_ is atomic so other threads can ask.
class Runtime : public std::enable_shared_from_this<Runtime>, private TransportDelegate {
 public:
  // Instantiates every module of registry, plus the built-in ViewRegistry, and becomes the
  // transport's delegate. Main thread.
  static std::shared_ptr<Runtime> create(std::shared_ptr<Transport> transport,
                                         const ModuleRegistry& registry = ModuleRegistry::shared());
  ~Runtime() override;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Queues a call of a page-side function; any thread. Hops to the main thread, then hands it to
  // the transport. Dropped once the runtime is invalidated.
  void enqueueJSCall(std::string module, std::string method, Value args);

  // Tears the modules down, each on its method queue, and leaves the transport. Main thread.
  void invalidate();
  bool isValid() const { return valid_.load(std::memory_order_acquire); }

  std::shared_ptr<NativeModule> moduleForName(std::string_view name) const;
  std::vector<std::string> moduleNames() const;
  std::shared_ptr<ViewRegistry> viewRegistry() const;
  const std::shared_ptr<Transport>& transport() const { return transport_; }

 private:
  struct Entry {
    ModuleDescriptor descriptor;
    std::shared_ptr<NativeModule> instance;
  };

  explicit Runtime(std::shared_ptr<Transport> transport);
  void transportDidReceiveCall(CallMessage call, Reply reply) override;

  const std::shared_ptr<Transport> transport_;
  std::map<std::string, Entry, std::less<>> modules_;
  std::atomic<bool> valid_{true};
};

}  // namespace runtime
