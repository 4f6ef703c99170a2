#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/notification_center.h"
#include "platform/base/url.h"
#include "platform/ui/application.h"
#include "platform/ui/color.h"
#include "platform/ui/menu.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"
#include "runtime/app_delegate_base.h"
#include "runtime/host_services.h"
#include "runtime/value.h"

// The application's delegate: runs the launch sequence, keeps the main window (fitting it to the
// screen, bringing it back on reopen and File ▸ New Window, building a new one when none exists),
// installs the menu commands, and watches the UI layer's loading. One instance for the life of
// the process. Main thread only: the application delivers launch, reopen and menu actions there,
// the runtime posts its load notifications there, and every timer here runs on the main queue.
class AppDelegate : public runtime::AppDelegateBase, public std::enable_shared_from_this<AppDelegate> {
 public:
  // services are the program's: the main bundle and the UI layer come from services.bundle, the
  // main window's frame is kept in services.defaults, and URLs the desktop asks the program to
  // open go to services.links, the inbox its runtimes read.
  static std::shared_ptr<AppDelegate> create(runtime::HostServices services);

  static constexpr const char* kRootModuleName = "TallyNestMobile";
  static constexpr const char* kWindowTitle = "TallyNest.AI";
  static constexpr platform::Size kWindowMinSize{1024, 700};
  static constexpr platform::Rect kRecreatedRootViewFrame{0, 0, 1280, 720};
  static constexpr double kNarrowWindowWidth = 100;
  static platform::Color shellBackgroundColor() { return platform::Color::calibrated(0.051, 0.051, 0.051, 1.0); }

  // The application's life events; the launch runs the base's launch handler at its step.
  void applicationDidFinishLaunching() override;
  bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
  void applicationOpenURLs(const std::vector<platform::URL>& urls) override;

  // The File ▸ New / New Window action; the sender is ignored.
  void newDocument(platform::MenuItem* sender);

  // The base's questions.
  std::optional<platform::URL> bundleURL() const override;
  std::optional<platform::URL> sourceURLForRuntime(runtime::Runtime& runtime) const override;

  void tn_configureMainWindow(const std::shared_ptr<platform::Window>& window, bool fillScreen);
  std::shared_ptr<platform::Window> tn_recreateMainWindow();
  void tn_ensureMainWindowVisible();

  // Menu commands. The installers find the menus by title in the application's main menu as it
  // is when they run, rewire or add items, and log each change; running them again adds nothing.
  void tn_installFileMenuItems();
  void tn_installNewWindowMenuItem();
  void tn_installExportSubmenu(const std::shared_ptr<platform::Menu>& fileMenu);
  void tn_installPreferencesMenuItem();
  void tn_installCheckForUpdatesMenuItem(const std::shared_ptr<platform::Menu>& appMenu);

  // Menu actions: each sends its event to the UI layer. The sender is the chosen item, or null
  // when the action is not run from a menu; only tn_requestExport reads it (its format).
  void tn_requestImportData(platform::MenuItem* sender);
  void tn_requestImportCsv(platform::MenuItem* sender);
  void tn_requestExport(platform::MenuItem* sender);
  void tn_requestLogout(platform::MenuItem* sender);
  void tn_requestPreferences(platform::MenuItem* sender);
  void tn_requestCheckForUpdates(platform::MenuItem* sender);

  // Queues the device-event emitter's emit with [name] or [name, body] on the live runtime
  // instance; with none, the event is logged and dropped.
  void tn_emitBridgeEvent(const std::string& name, std::optional<runtime::Value> body = std::nullopt);

  // Load watch.
  void tn_jsDidLoad(const platform::Notification& notification);
  void tn_jsDidFailToLoad(const platform::Notification& notification);
  void tn_contentDidAppear(const platform::Notification& notification);
  void tn_showNativeFallback(const std::string& message);
  void tn_dismissDevLoadingSheets();

  bool contentAppeared() const { return _tn_contentAppeared; }
  bool jsLoaded() const { return _tn_jsLoaded; }

 protected:
  AppDelegate() = default;

 private:
  void tn_registerLoadObservers();
  void tn_scheduleLaunchWatchdog(const std::shared_ptr<platform::Window>& window);
  // An item action that runs method on this delegate while it lives.
  platform::MenuItem::Action tn_menuAction(void (AppDelegate::*method)(platform::MenuItem*));

  bool _tn_contentAppeared = false;
  bool _tn_jsLoaded = false;
  std::shared_ptr<platform::TextField> _tn_fallbackLabel;
};
