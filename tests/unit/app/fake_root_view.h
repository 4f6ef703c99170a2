#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/view.h"
#include "runtime/root_view_factory.h"
#include "runtime/value.h"

namespace tn::testing {

// A root view that needs no web engine.
class FakeRootView : public platform::View {
 public:
  std::string className() const override { return "RootView"; }
};

// Makes fake root views and records what it was asked for.
class FakeRootViewFactory : public runtime::RootViewFactory {
 public:
  std::shared_ptr<platform::View> viewWithModuleName(const std::string& name, const runtime::Value&,
                                                     const runtime::Value& launchOptions) override {
    requestedModules.push_back(name);
    lastLaunchOptions = launchOptions;
    return std::make_shared<FakeRootView>();
  }
  std::vector<std::string> requestedModules;
  runtime::Value lastLaunchOptions = "unset";
};

}  // namespace tn::testing
