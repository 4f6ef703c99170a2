#pragma once

#include <memory>
#include <string>

#include "runtime/value.h"

namespace platform {
class View;
}

namespace runtime {

// Makes the root view that runs one registered UI-layer component. The WebKit side implements it;
// creating the view starts the runtime and the bundle load. Main thread only.
class RootViewFactory {
 public:
  virtual ~RootViewFactory() = default;
  // launchOptions: null when there are none.
  virtual std::shared_ptr<platform::View> viewWithModuleName(const std::string& name, const Value& initialProperties,
                                                             const Value& launchOptions) = 0;
};

}  // namespace runtime
