#include "app/app_delegate.h"
#include "platform/gtk/application.h"
#include "platform/gtk/file_chooser_presenter.h"
#include "runtime/runtime.h"
#include "runtime/webkit/webkit_root_view_factory.h"

int main(int argc, char** argv) {
  // Two modules under one name stop the program here, before anything is shown.
  runtime::exitIfRegistrationsConflict();
  // Open and save panels are the desktop's file choosers.
  platform::PanelPresenter::setShared(std::make_shared<platform::gtk::FileChooserPresenter>());
  // The delegate's base builds its root views with the web engine; it lives as long as the process.
  runtime::AppDelegateBase::setRootViewFactoryMaker([](runtime::AppDelegateBase& base) {
    return std::make_shared<runtime::webkit::WebKitRootViewFactory>(runtime::webkit::WebKitRootViewFactory::Options{
        .sourceURLForRuntime = [&base](runtime::Runtime& live) { return base.sourceURLForRuntime(live); },
        .bundleURL = std::nullopt,
        .resourceFolder = {},
        .runtimeDidStart = [&base](std::shared_ptr<runtime::Runtime> live) { base.setLiveRuntime(std::move(live)); },
        .registry = nullptr});
  });
  return platform::gtk::runApplication(argc, argv, AppDelegate::create());
}
