#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/url.h"
#include "runtime/host_services.h"
#include "runtime/root_view_factory.h"
#include "runtime/webkit/development_run.h"

namespace runtime {
class ModuleRegistry;
class Runtime;
}  // namespace runtime

namespace runtime::webkit {

class RootView;

// Makes root views backed by WebKitGTK. Each new root view gets its own web view serving the
// resources folder, a WebKitTransport, and a runtime::Runtime over that transport (which
// instantiates the registered modules); the runtime is handed to runtimeDidStart, which makes it
// the live runtime instance, and the bundle's URL is asked with it. Then the page loads, and the
// page loads the bundle.
//
// Without a bundle URL, or with one the page cannot reach (not in the resources folder), the
// view loads nothing and bundle-failed is posted on the next main-loop turn, once the caller has
// put the view in its window.
//
//   runtime::webkit::WebKitRootViewFactory factory({
//       .bundleURL = bundle->urlForResource("main", "jsbundle"),
//       .services = services,
//       .runtimeDidStart = [delegate](auto runtime) { delegate->setLiveRuntime(runtime); }});
//   auto root = factory.viewWithModuleName("TallyNestMobile", runtime::Value::object(), nullptr);
//
// Main thread only.
class WebKitRootViewFactory : public RootViewFactory {
 public:
  struct Options {
    // Where the bundle is: asked with the new runtime's handle when set, else bundleURL.
    std::function<std::optional<platform::URL>(Runtime&)> sourceURLForRuntime;
    std::optional<platform::URL> bundleURL;
    // Empty: the resources folders of services.bundle.
    std::string resourceFolder;
    // Handed to each new runtime; the page also opens its outside links with services.workspace.
    HostServices services;
    std::function<void(std::shared_ptr<Runtime>)> runtimeDidStart;
    // Null: the shared registry.
    const ModuleRegistry* registry = nullptr;
    // A development run's bundle folder; read by development builds only.
    std::optional<DevelopmentRun> development;
  };

  explicit WebKitRootViewFactory(Options options);

  std::shared_ptr<platform::View> viewWithModuleName(const std::string& name, const Value& initialProperties,
                                                     const Value& launchOptions) override;

  // The same, typed.
  std::shared_ptr<RootView> makeRootView(const std::string& name, const Value& initialProperties);

 private:
  Options options_;
};

}  // namespace runtime::webkit
