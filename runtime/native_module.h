#pragma once

#include <memory>
#include <string>

#include "runtime/host_services.h"
#include "runtime/promise.h"
#include "runtime/value.h"

namespace platform {
class DispatchQueue;
}

namespace runtime {

class Runtime;
template <class T>
class MethodTable;

// Base of every native module: an object the page calls by module name. The runtime creates one
// instance per module on the main thread when it starts, runs every exported method on the
// module's method queue, and calls invalidate() there when it is torn down, after the calls that
// were already queued; calls that arrive later are rejected. A method, setUp() or invalidate()
// that throws does not end the program: the runtime catches the exception at this boundary (a
// method's promise is then rejected with kNativeExceptionCode unless it had settled already).
//
// A module class declares, besides deriving from this base:
//   static void exportMethods(runtime::MethodTable<TNFoo>& table) { table.add("bar", &TNFoo::bar); }
// where bar is `void bar(runtime::Value a, ..., runtime::Resolve, runtime::Reject)`, and in its
// source file registers with TN_EXPORT_MODULE(TNFoo) (see module_registry.h).
//
// Threads: the constructor runs on the main thread; setUp(), exported methods and invalidate() on
// methodQueue(); moduleName(), runtime() and services() from any thread once created.
class NativeModule : public std::enable_shared_from_this<NativeModule> {
 public:
  virtual ~NativeModule() = default;

  // A module class hides these with its own; the base versions export nothing. Bases that export
  // methods of their own (the event emitter) hide exportBaseMethods.
  template <class T>
  static void exportMethods(MethodTable<T>&) {}
  template <class T>
  static void exportBaseMethods(MethodTable<T>&) {}

  // The queue the module wants its methods run on; null lets the runtime give it a serial queue
  // labelled after the module. Asked once, right after construction.
  virtual std::shared_ptr<platform::DispatchQueue> methodQueue() const { return nullptr; }

  // Runs on the method queue once every module of the runtime exists, before any call arrives.
  virtual void setUp() {}

  // Runs on the method queue when the runtime is torn down; release what the module acquired.
  virtual void invalidate() {}

  const std::string& moduleName() const { return moduleName_; }

  // The live runtime that owns this module, or null once it is gone.
  std::shared_ptr<Runtime> runtime() const { return runtime_.lock(); }

  const std::shared_ptr<platform::DispatchQueue>& assignedMethodQueue() const { return assignedQueue_; }
  // The services the runtime was created with; set before setUp() runs.
  const HostServices& services() const { return *services_; }
  // For a module called outside any runtime (a benchmark, a test of one method), before it is
  // handed to another thread.
  void setServices(HostServices services) { services_ = std::make_shared<const HostServices>(std::move(services)); }

 private:
  friend class Runtime;
  // Written by the runtime before the module is handed to any other thread; read-only afterwards.
  std::string moduleName_;
  std::weak_ptr<Runtime> runtime_;
  std::shared_ptr<platform::DispatchQueue> assignedQueue_;
  std::shared_ptr<const HostServices> services_ = std::make_shared<const HostServices>();
  // Set on the method queue when invalidate() runs; read there before each call.
  bool invalidated_ = false;
};

}  // namespace runtime
