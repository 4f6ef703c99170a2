/*
 * Launch builds the main window around the factory's root view, and termination waits for the live
 * runtime to tear down before flushing the user defaults.
 */
#include "runtime/app_delegate_base.h"

#include "platform/base/user_defaults.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "runtime/module_registry.h"
#include "runtime/runtime.h"

namespace runtime {

void AppDelegateBase::applicationDidFinishLaunching() {
  // A factory set directly wins; the maker runs only when none is set, and with neither, launch
  // builds no window.
  if (!rootViewFactory_ && rootViewFactoryMaker_) rootViewFactory_ = rootViewFactoryMaker_(*this);
  if (!rootViewFactory_) return;

  std::shared_ptr<platform::View> rootView =
      rootViewFactory_->viewWithModuleName(moduleName_, initialProperties_, Value());
  auto window = platform::Window::create(platform::Rect{});
  auto controller = platform::ViewController::create();
  controller->setView(rootView);
  // The root view is sized before the controller is set, because the window takes that view's
  // size, giving 1280 × 720.
  if (rootView) rootView->setFrame({0, 0, kRootViewWidth, kRootViewHeight});
  window->setContentViewController(controller);
  window_ = window;
  // Set before the autosave name and the restore, so the frame is read from and saved to the
  // program's defaults.
  if (services_.defaults) window->setUserDefaults(services_.defaults);
  window->makeKeyAndOrderFront();
  window->setFrameAutosaveName(kMainWindowFrameAutosaveName);
  // Centred only when no frame is saved under the name or the saved one is malformed.
  if (!window->setFrameUsingName(kMainWindowFrameAutosaveName)) window->center();
}

void AppDelegateBase::applicationWillTerminate() {
  // The local copy keeps the runtime alive for the whole wait.
  if (const auto live = liveRuntime_) live->invalidateAndWait(terminationTimeout_);
  // After the modules' teardown, so whatever it changed is written too.
  flushUserDefaults();
}

// User defaults coalesce their writes off the main thread; the end of the program waits for them.
void AppDelegateBase::flushUserDefaults() {
  if (services_.defaults) services_.defaults->synchronize();
}

std::vector<std::string> RegistryDependencyProvider::moduleNames() const {
  return ModuleRegistry::shared().moduleNames();
}

std::optional<platform::URL> AppDelegateBase::sourceURLForRuntime(Runtime&) const { return bundleURL(); }

}  // namespace runtime
