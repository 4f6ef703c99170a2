#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/dispatch_queue.h"
#include "runtime/native_module.h"
#include "runtime/native_view.h"

namespace runtime {

// Base of the modules that expose a native view component to the UI layer. The component name is
// the manager's module name (register it with TN_EXPORT_MODULE_AS(TNFooViewManager, "TNFoo")).
// The runtime asks view() for a new view on each mount and sets the declared string properties on
// it when they change.
//
// Threads: main thread only: created there, its method queue is the main queue.
class ViewManager : public NativeModule {
 public:
  std::shared_ptr<platform::DispatchQueue> methodQueue() const override { return platform::DispatchQueue::main(); }

  const std::string& componentName() const { return moduleName(); }

  // A new view with an all-zero frame.
  virtual std::shared_ptr<NativeView> view() = 0;

  // The string properties the page may set on this component's views.
  virtual std::vector<std::string> propertyNames() const = 0;
};

}  // namespace runtime
