#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/url.h"
#include "platform/ui/application.h"
#include "runtime/host_services.h"
#include "runtime/root_view_factory.h"
#include "runtime/value.h"

namespace platform {
class Window;
class View;
}  // namespace platform

namespace runtime {

class Runtime;

// The names of the modules and components linked into the program, as the runtime will load them.
class DependencyProvider {
 public:
  virtual ~DependencyProvider() = default;
  virtual std::vector<std::string> moduleNames() const = 0;
};

// The provider that reads the module registry: every module and view manager registered at load.
class RegistryDependencyProvider : public DependencyProvider {
 public:
  std::vector<std::string> moduleNames() const override;
};

// The application delegate's base: the inputs the launch reads (root module name, initial
// properties, dependency provider, bundle URL), the main window, the root-view factory and the
// live runtime instance. Its launch handler builds the main window around a new root view, which
// starts the runtime and the bundle load; a subclass sets the inputs first and corrects the window
// after.
//
// Threads: main thread only.
class AppDelegateBase : public platform::ApplicationDelegate {
 public:
  // The frame autosave name of the main window the launch builds: its frame is kept in the user
  // defaults under Window::savedFrameKey(kMainWindowFrameAutosaveName).
  static constexpr const char* kMainWindowFrameAutosaveName = "TNRuntimeMainWindow";
  // The window identifier of the runtime's development loading window, shown as a sheet.
  static constexpr const char* kDevLoadingWindowIdentifier = "TNRuntimeDevLoadingWindow";
  static constexpr double kRootViewWidth = 1280;
  static constexpr double kRootViewHeight = 720;
  // How long the end of the program waits for the runtime's modules to tear down.
  static constexpr std::chrono::milliseconds kTerminationTimeout{2000};

  // Makes the root-view factory at launch, when none is set; the program gives the WebKit one,
  // so that this layer does not depend on a web engine.
  using RootViewFactoryMaker = std::function<std::shared_ptr<RootViewFactory>(AppDelegateBase&)>;
  void setRootViewFactoryMaker(RootViewFactoryMaker maker) { rootViewFactoryMaker_ = std::move(maker); }

  // The program's services; the main window keeps its frame in services().defaults.
  const HostServices& services() const { return services_; }
  void setServices(HostServices services) { services_ = std::move(services); }

  ~AppDelegateBase() override = default;

  const std::string& moduleName() const { return moduleName_; }
  void setModuleName(std::string name) { moduleName_ = std::move(name); }

  // A JSON object; {} by default.
  const Value& initialProperties() const { return initialProperties_; }
  void setInitialProperties(Value properties) { initialProperties_ = std::move(properties); }

  const std::shared_ptr<DependencyProvider>& dependencyProvider() const { return dependencyProvider_; }
  void setDependencyProvider(std::shared_ptr<DependencyProvider> provider) { dependencyProvider_ = std::move(provider); }

  const std::shared_ptr<platform::Window>& window() const { return window_; }
  void setWindow(std::shared_ptr<platform::Window> window) { window_ = std::move(window); }

  // None until launch provides one.
  const std::shared_ptr<RootViewFactory>& rootViewFactory() const { return rootViewFactory_; }
  void setRootViewFactory(std::shared_ptr<RootViewFactory> factory) { rootViewFactory_ = std::move(factory); }

  // The runtime's handle after launch, or null when there is none.
  std::shared_ptr<Runtime> liveRuntime() const { return liveRuntime_; }
  void setLiveRuntime(std::shared_ptr<Runtime> runtime) { liveRuntime_ = std::move(runtime); }

  // Questions the base asks its subclass.
  virtual std::optional<platform::URL> bundleURL() const { return std::nullopt; }
  virtual std::optional<platform::URL> sourceURLForRuntime(Runtime& runtime) const;

  // The launch handler: makes the root-view factory, builds the main window around a root view
  // for the module name and initial properties (1280 × 720), makes it this delegate's window,
  // shows it, and restores its saved frame (else centres it). Subclasses override it and call it.
  void applicationDidFinishLaunching() override;

  // The end of the program: flushes the user defaults, then invalidates the live runtime and runs
  // the main context until every module has torn down or terminationTimeout() has passed,
  // whichever comes first, so a module that never finishes cannot hold the program open.
  // Runs the main context itself, so call it outside main-queue work (the application calls it
  // once its main loop has ended); subclasses that override it call it.
  void applicationWillTerminate() override;

  std::chrono::milliseconds terminationTimeout() const { return terminationTimeout_; }
  void setTerminationTimeout(std::chrono::milliseconds timeout) { terminationTimeout_ = timeout; }

 private:
  void flushUserDefaults();

  std::string moduleName_;
  Value initialProperties_ = Value::object();
  std::shared_ptr<DependencyProvider> dependencyProvider_;
  std::shared_ptr<platform::Window> window_;
  RootViewFactoryMaker rootViewFactoryMaker_;
  std::shared_ptr<RootViewFactory> rootViewFactory_;
  HostServices services_;
  std::shared_ptr<Runtime> liveRuntime_;
  std::chrono::milliseconds terminationTimeout_ = kTerminationTimeout;
};

}  // namespace runtime
