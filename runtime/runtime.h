#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/dispatch_queue.h"
#include "platform/base/sequence_checker.h"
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
//   auto live = runtime::Runtime::create(transport, services);
//   live->enqueueJSCall("DeviceEventEmitter", "emit", runtime::Value::array({"TNLogoutRequested"}));
//   live->invalidate([] { /* every module has torn down */ });
//
// Nothing a module throws crosses into the runtime: a method that throws rejects its call with
// kNativeExceptionCode and the exception's what() as message (kNonStandardExceptionMessage when
// the thrown value is not a std::exception), unless it settled the call before throwing, in which
// case that settlement stands. A setUp() or invalidate() that throws is logged on the console and
// the runtime goes on.
//
// Threads: create, invalidate and the transport delegate on the main thread; enqueueJSCall and
// moduleForName from any thread. modules_ is written only while create runs, before the instance
// is shared, and read-only afterwards (an entry's mainQueueBacklog is main-thread state). valid_
// is atomic so other threads can ask; teardown_ is main-thread only. Whichever thread drops the
// last reference, the instance is destroyed on the main thread (see create).
class Runtime : public std::enable_shared_from_this<Runtime>, private TransportDelegate {
 public:
  // The message of a rejection whose method threw something that is not a std::exception.
  static constexpr const char* kNonStandardExceptionMessage = "The native method threw a non-standard exception";

  // Instantiates every module of registry on this thread, plus the built-in ones (ViewRegistry,
  // Linking), and becomes the transport's delegate. A registry with clashing names ends the
  // program (see exitIfRegistrationsConflict). The handle it returns releases the instance on the
  // main thread: a last reference dropped on another thread hands the destruction to the main
  // queue, so modules, transport and page objects are never torn down off the main thread.
  // Main thread.
  // Every module gets services (NativeModule::services()).
  static std::shared_ptr<Runtime> create(std::shared_ptr<Transport> transport, HostServices services,
                                         const ModuleRegistry& registry = ModuleRegistry::shared());
  ~Runtime() override;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Queues a call of a page-side function on the page's stream, behind everything sent to the
  // page before it; any thread. Dropped once the runtime is invalidated. ifUndelivered, when
  // given, makes the call outlive its page (see Transport::callFunction).
  void enqueueJSCall(std::string module, std::string method, Value args, IfUndelivered ifUndelivered = {});

  // Tears the runtime down: leaves the transport at once (later page calls are rejected there),
  // and queues each module's invalidate() on its method queue behind the calls already queued,
  // which still run; a call that reaches a torn-down module is rejected with kInvalidatedCode.
  // done, when given, runs on the main queue once every module's invalidate() has returned (also
  // when the teardown had started earlier). Main thread.
  void invalidate(std::function<void()> done = {});
  // invalidate(), then runs the main context until every module has torn down or bound has
  // passed, whichever comes first; true when the teardown ended in time. For the end of a program:
  // a module that never finishes cannot hold it open. Main-queue work runs in this wait only when
  // it is not itself called from main-queue work. Main thread.
  bool invalidateAndWait(std::chrono::milliseconds bound);
  bool isValid() const { return valid_.load(std::memory_order_acquire); }

  std::shared_ptr<NativeModule> moduleForName(std::string_view name) const;
  std::vector<std::string> moduleNames() const;
  // What the runtime knows of the module under name (its methods), or null.
  const ModuleDescriptor* descriptorForName(std::string_view name) const;
  std::shared_ptr<ViewRegistry> viewRegistry() const;
  const std::shared_ptr<Transport>& transport() const { return transport_; }

 private:
  struct Entry {
    ModuleDescriptor descriptor;
    std::shared_ptr<NativeModule> instance;
    // For a module on the main queue: its work queued there and not yet run (setUp included).
    // While there is none, a call from the page runs at once rather than a main-loop turn later,
    // still after everything queued for the module before it. Main thread.
    std::shared_ptr<int> mainQueueBacklog;
  };
  struct Teardown;

  explicit Runtime(std::shared_ptr<Transport> transport);
  void transportDidReceiveCall(CallMessage call, Reply reply) override;

  const std::shared_ptr<Transport> transport_;
  std::map<std::string, Entry, std::less<>> modules_;
  std::atomic<bool> valid_{true};
  std::shared_ptr<Teardown> teardown_;  // made by the first invalidate()
  [[no_unique_address]] platform::SequenceChecker sequence_{"Runtime", platform::DispatchQueue::main()};
};

// What is wrong with the registrations of registry, one line each: two modules under one name, or
// a module under the name of a built-in one. Each line names both registrations. Any thread.
std::vector<std::string> registrationProblems(const ModuleRegistry& registry);

// Logs every registration problem on the console and ends the process with a failure status when
// there is one: one module silently standing in for another is a build mistake that must not
// reach a user. Runs when a runtime starts; programs call it first thing as well. Any thread.
void exitIfRegistrationsConflict(const ModuleRegistry& registry = ModuleRegistry::shared());

}  // namespace runtime
