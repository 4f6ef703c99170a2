#include <memory>
#include <optional>
#include <string>

#include "app/app_delegate.h"
#include "platform/base/bundle.h"
#include "platform/base/file_manager.h"
#include "platform/base/secret_service_keychain.h"
#include "platform/base/user_defaults.h"
#include "platform/gtk/application.h"
#include "platform/gtk/file_chooser_presenter.h"
#include "platform/gtk/media_services.h"
#include "platform/ui/workspace.h"
#include "runtime/host_services.h"
#include "runtime/link_inbox.h"
#include "runtime/picked_files.h"
#include "runtime/runtime.h"
#include "runtime/webkit/webkit_root_view_factory.h"

#if defined(TN_DEVELOPMENT)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#endif

namespace {

// What the desktop program gives its delegate and its runtimes: the desktop's file choosers and
// its handlers for files and URLs, the installed resources, the user's folders and defaults,
// GTK's video players and image decoding, the inbox of the URLs the desktop asks the program to
// open, the desktop's Secret Service for the UI layer's secrets, and the files the user picked for
// the page.
runtime::HostServices desktopServices() {
  return {.panels = std::make_shared<platform::gtk::FileChooserPresenter>(),
          .workspace = std::make_shared<platform::GioWorkspace>(),
          .bundle = platform::Bundle::main(),
          .files = std::make_shared<platform::FileManager>(),
          .defaults = platform::UserDefaults::standard(),
          .players = platform::gtk::gtkPlayerPeers(),
          .images = platform::gtk::makeImageDecoder(),
          .links = std::make_shared<runtime::LinkInbox>(),
          .keychain = std::make_shared<platform::SecretServiceKeychain>(),
          .pickedFiles = std::make_shared<runtime::PickedFiles>()};
}

#if defined(TN_DEVELOPMENT)
// A development build's one switch, `--develop DIR` (what `./tn dev DIR` runs): the bundle in DIR
// laid over the installed resources, the page's console, the Web Inspector on F12 and a reload
// whenever DIR changes. Taken out of argv; a DIR that is not a folder ends the program.
std::optional<std::string> takeDevelopmentFolder(int& argc, char** argv) {
  std::optional<std::string> folder;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--develop" && i + 1 < argc) {
      folder = argv[++i];
    } else if (arg.starts_with("--develop=")) {
      folder = std::string(arg.substr(std::string_view("--develop=").size()));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  if (!folder) return std::nullopt;
  std::error_code error;
  const auto absolute = std::filesystem::canonical(*folder, error);
  if (error || !std::filesystem::is_directory(absolute)) {
    std::fprintf(stderr, "tallynest: --develop needs a folder: %s\n", folder->c_str());
    std::exit(2);
  }
  return absolute.string();
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // Two modules under one name stop the program here, before anything is shown.
  runtime::exitIfRegistrationsConflict();
  auto services = desktopServices();
  std::optional<runtime::webkit::DevelopmentRun> development;
#if defined(TN_DEVELOPMENT)
  if (auto folder = takeDevelopmentFolder(argc, argv)) {
    services.bundle = platform::Bundle::overlaid(*folder, *services.bundle);
    development = runtime::webkit::DevelopmentRun{.bundleFolder = *folder};
  }
#endif
  auto delegate = AppDelegate::create(services);
  // The root views are built with the web engine, once the application has started.
  delegate->setRootViewFactoryMaker([services, development](runtime::AppDelegateBase& base) {
    return std::make_shared<runtime::webkit::WebKitRootViewFactory>(runtime::webkit::WebKitRootViewFactory::Options{
        .sourceURLForRuntime = [&base](runtime::Runtime& live) { return base.sourceURLForRuntime(live); },
        .bundleURL = std::nullopt,
        .resourceFolder = {},
        .services = services,
        .runtimeDidStart = [&base](std::shared_ptr<runtime::Runtime> live) { base.setLiveRuntime(std::move(live)); },
        .registry = nullptr,
        .development = development});
  });
  return platform::gtk::runApplication(argc, argv, std::move(delegate), /*separateInstance=*/development.has_value());
}
