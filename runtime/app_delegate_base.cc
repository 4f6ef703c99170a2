#include "runtime/app_delegate_base.h"

#include <glib.h>

#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "runtime/module_registry.h"
#include "runtime/runtime.h"

namespace runtime {

namespace {
AppDelegateBase::RootViewFactoryMaker& rootViewFactoryMaker() {
  static AppDelegateBase::RootViewFactoryMaker maker;
  return maker;
}

// Runs the default main context until done() holds or timeout has passed. Work queued on the main
// queue runs only when this is not itself called from main-queue work.
void runMainContextUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  GMainContext* context = g_main_context_default();
  bool expired = false;
  GSource* deadline = g_timeout_source_new(static_cast<guint>(timeout.count()));
  g_source_set_callback(
      deadline,
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &expired, nullptr);
  g_source_attach(deadline, context);
  while (!done() && !expired) g_main_context_iteration(context, TRUE);
  g_source_destroy(deadline);
  g_source_unref(deadline);
}
}  // namespace

void AppDelegateBase::setRootViewFactoryMaker(RootViewFactoryMaker maker) { rootViewFactoryMaker() = std::move(maker); }

void AppDelegateBase::applicationDidFinishLaunching() {
  if (!rootViewFactory_ && rootViewFactoryMaker()) rootViewFactory_ = rootViewFactoryMaker()(*this);
  if (!rootViewFactory_) return;

  std::shared_ptr<platform::View> rootView =
      rootViewFactory_->viewWithModuleName(moduleName_, initialProperties_, Value());
  auto window = platform::Window::create(platform::Rect{});
  auto controller = platform::ViewController::create();
  controller->setView(rootView);
  if (rootView) rootView->setFrame({0, 0, kRootViewWidth, kRootViewHeight});
  window->setContentViewController(controller);
  window_ = window;
  window->makeKeyAndOrderFront();
  window->setFrameAutosaveName(kMainWindowFrameAutosaveName);
  if (!window->setFrameUsingName(kMainWindowFrameAutosaveName)) window->center();
}

void AppDelegateBase::applicationWillTerminate() {
  flushUserDefaults();
  const auto live = liveRuntime_;
  if (!live) return;
  // Shared with the completion, which may come after the wait gave up.
  auto finished = std::make_shared<bool>(false);
  live->invalidate([finished] { *finished = true; });
  runMainContextUntil([&finished] { return *finished; }, terminationTimeout_);
}

// The single place where the end of the program flushes the user defaults. Each change is written
// to disk before UserDefaults::set returns, so nothing is pending here; a store that coalesces its
// writes flushes them from this call.
void AppDelegateBase::flushUserDefaults() {}

std::vector<std::string> RegistryDependencyProvider::moduleNames() const {
  return ModuleRegistry::shared().moduleNames();
}

std::optional<platform::URL> AppDelegateBase::sourceURLForRuntime(Runtime&) const { return bundleURL(); }

}  // namespace runtime
