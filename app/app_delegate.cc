/*
 * Runs the launch sequence and keeps the main window. applicationDidFinishLaunching sets the icon,
 * module name, empty initial properties and dependency provider, registers the load observers, and
 * then hands over to the base's launch handler. Only after that handler returns does it install
 * the File menu items, look up the window, configure it, wire New Window and start an 8-second
 * watchdog. Reopen and File ▸ New both go through tn_ensureMainWindowVisible, which builds a new
 * window from the root-view factory when the delegate holds none. Observers and timers capture the
 * delegate weakly, so they do nothing once it is gone.
 */
#include "app/app_delegate.h"

#include <chrono>

#include "app/tn_diag.h"
#include "platform/base/bundle.h"
#include "platform/base/dispatch_queue.h"
#include "platform/base/user_defaults.h"
#include "platform/ui/image.h"
#include "platform/ui/screen.h"
#include "platform/ui/view_controller.h"
#include "runtime/link_inbox.h"
#include "runtime/notifications.h"

namespace {

// Delay between window setup and the watchdog that logs the load state and clears development
// loading sheets; the log text says 8s, so the two change together.
constexpr auto kLaunchWatchdogDelay = std::chrono::seconds(8);

// The visible frame of the window's screen, else of the main screen, else the all-zero rectangle.
platform::Rect visibleFrameFor(const platform::Window& window) {
  std::optional<platform::Screen> screen = window.screen();
  if (!screen) screen = platform::Screen::main();
  return screen ? screen->visibleFrame : platform::Rect{};
}

}  // namespace

std::shared_ptr<AppDelegate> AppDelegate::create(runtime::HostServices services) {
  // A local subclass reaches the protected constructor for make_shared, so the delegate is always
  // owned by a shared_ptr; shared_from_this in the observers, timers and menu actions depends on
  // that.
  struct Constructible : AppDelegate {};
  auto delegate = std::make_shared<Constructible>();
  delegate->setServices(std::move(services));
  return delegate;
}

void AppDelegate::applicationDidFinishLaunching() {
  TNDiag("AppDelegate launch stamp=%@", kTNBuildStamp);

  // URLs the desktop hands to the program reach the UI layer through the runtime's URL handler;
  // see applicationOpenURLs.

  const auto& bundle = services().bundle;
  // A missing bundle or resource leaves iconPath empty, which is logged as (nil) and keeps the
  // default icon.
  const std::optional<std::string> iconPath = bundle ? bundle->pathForResource("AppIcon", "icns") : std::nullopt;
  TNDiag("AppIcon.icns path=%@", iconPath ? *iconPath : std::string("(nil)"));
  if (iconPath) {
    // Decoded with services.images; a file that fails to decode leaves the application icon
    // unchanged.
    if (auto icon = platform::Image::fromFile(*iconPath, services().images.get())) {
      platform::Application::shared().setApplicationIconImage(std::move(icon));
    }
  }

  // Set before the base's launch handler below, so that handler runs with these values.
  setModuleName(kRootModuleName);
  setInitialProperties(runtime::Value::object());
  setDependencyProvider(std::make_shared<runtime::RegistryDependencyProvider>());

  TNDiag("bundleURL=%@ moduleName=%@", bundleURL(), moduleName());

  // Registered before the base's launch, so load notifications posted while it runs already reach
  // the delegate.
  tn_registerLoadObservers();

  runtime::AppDelegateBase::applicationDidFinishLaunching();

  // Installed after the base's launch, against the main menu as it stands at that point.
  tn_installFileMenuItems();

  // The window the delegate holds comes first; otherwise the application's first window is taken.
  std::shared_ptr<platform::Window> window = this->window();
  if (!window) {
    const auto windows = platform::Application::shared().windows();
    if (!windows.empty()) window = windows.front();
  }
  if (!window) {
    TNDiag("No main window after the UI runtime launched; window setup skipped");
    return;
  }

  // fillScreen is true, so the launched window is fitted to its screen's visible frame.
  tn_configureMainWindow(window, true);
  tn_installNewWindowMenuItem();
  tn_scheduleLaunchWatchdog(window);
}

void AppDelegate::tn_registerLoadObservers() {
  auto& center = platform::NotificationCenter::defaultCenter();
  // Weak capture: the notification center never keeps the delegate alive, and a notification that
  // arrives after it is gone is ignored.
  std::weak_ptr<AppDelegate> weakSelf = shared_from_this();
  // Never removed: the delegate lives as long as the process.
  center.addObserver(runtime::kBundleDidLoadNotification, nullptr, [weakSelf](const platform::Notification& n) {
    if (auto self = weakSelf.lock()) self->tn_jsDidLoad(n);
  });
  center.addObserver(runtime::kBundleDidFailNotification, nullptr, [weakSelf](const platform::Notification& n) {
    if (auto self = weakSelf.lock()) self->tn_jsDidFailToLoad(n);
  });
  center.addObserver(runtime::kContentDidAppearNotification, nullptr, [weakSelf](const platform::Notification& n) {
    if (auto self = weakSelf.lock()) self->tn_contentDidAppear(n);
  });
}

void AppDelegate::tn_scheduleLaunchWatchdog(const std::shared_ptr<platform::Window>& window) {
  std::weak_ptr<AppDelegate> weakSelf = shared_from_this();
  std::weak_ptr<platform::Window> weakWindow = window;
  // The watchdog only reports and tidies up: it logs both load flags, the content subview count
  // and window visibility, then dismisses development loading sheets; it never shows the fallback
  // itself.
  platform::DispatchQueue::main()->after(kLaunchWatchdogDelay, [weakSelf, weakWindow] {
    auto self = weakSelf.lock();
    auto window = weakWindow.lock();
    // If either the delegate or the window has gone, there is nothing to report.
    if (!self || !window) return;
    const auto& content = window->contentView();
    const unsigned long subviews = content ? content->subviews().size() : 0;
    TNDiag("8s watchdog: contentAppeared=%d jsLoaded=%d subviews=%lu windowVisible=%d", self->_tn_contentAppeared,
           self->_tn_jsLoaded, subviews, window->isVisible());
    self->tn_dismissDevLoadingSheets();
  });
}

void AppDelegate::applicationOpenURLs(const std::vector<platform::URL>& urls) {
  const auto& links = services().links;
  // Without a link inbox the URLs are dropped; otherwise each is passed on as its absolute string,
  // in the order given.
  if (!links) return;
  for (const auto& url : urls) links->handleOpenURL(url.absoluteString());
}

void AppDelegate::tn_configureMainWindow(const std::shared_ptr<platform::Window>& window, bool fillScreen) {
  if (!window) return;
  // Stored as the delegate's window first, so later reopen and New Window act on this one.
  setWindow(window);
  // Closing only hides the window, so reopen can show the same one again.
  window->setReleasedWhenClosed(false);
  // A frame saved by an earlier run is never used again (the launch gave the window these
  // defaults along with its autosave name).
  if (const auto& defaults = services().defaults) {
    defaults->remove(platform::Window::savedFrameKey(kMainWindowFrameAutosaveName));
  }
  window->setBackgroundColor(shellBackgroundColor());
  window->setMinSize(kWindowMinSize);
  window->setTitle(kWindowTitle);
  // The window, title bar and borders included, fills the visible frame.
  if (fillScreen) window->fitTo(visibleFrameFor(*window));

  const std::shared_ptr<platform::View>& content = window->contentView();
  // Only a content view that accepts a background colour gets the shell colour, matching the
  // window behind it.
  if (content && content->acceptsBackgroundColor()) content->setBackgroundColor(shellBackgroundColor());

  const platform::Rect contentFrame = content ? content->frame() : platform::Rect{};
  const unsigned long subviews = content ? content->subviews().size() : 0;
  TNDiag("Window ready frame=%@ content=%@ rootClass=%@ subviews=%lu releasedWhenClosed=0", window->frame(),
         contentFrame, content ? std::optional<std::string>(content->className()) : std::nullopt, subviews);
}

std::shared_ptr<platform::Window> AppDelegate::tn_recreateMainWindow() {
  // Building the root view needs both the module name and the factory; without either, nullptr is
  // returned and no window is made.
  if (moduleName().empty() || !rootViewFactory()) {
    TNDiag("Cannot recreate main window: module name or root-view factory missing");
    return nullptr;
  }
  std::shared_ptr<platform::View> rootView =
      rootViewFactory()->viewWithModuleName(moduleName(), initialProperties(), runtime::Value());

  // Created with an empty frame; tn_configureMainWindow below fits it to the visible screen frame.
  auto window = platform::Window::create(platform::Rect{});
  window->setTitle(kWindowTitle);
  window->setAutorecalculatesKeyViewLoop(true);

  auto controller = platform::ViewController::create();
  controller->setView(rootView);
  // A fixed 1280 by 720 starting frame; a null root view is still set on the controller.
  if (rootView) rootView->setFrame(kRecreatedRootViewFrame);
  window->setContentViewController(controller);

  setWindow(window);
  tn_configureMainWindow(window, true);
  TNDiag("Recreated main window");
  return window;
}

void AppDelegate::tn_ensureMainWindowVisible() {
  std::shared_ptr<platform::Window> window = this->window();
  if (!window) {
    window = tn_recreateMainWindow();
    // If the rebuild fails for lack of a module name or factory, nothing is activated or shown.
    if (!window) return;
  } else if (!window->isVisible()) {
    const platform::Rect frame = window->frame();
    // Only the width is tested; a visible window is never refitted.
    if (platform::isEmpty(frame) || frame.width < kNarrowWindowWidth) {
      window->fitTo(visibleFrameFor(*window));
    }
  }
  platform::Application::shared().activateIgnoringOtherApps(true);
  window->makeKeyAndOrderFront();
  TNDiag("Main window ordered front visible=%d", window->isVisible());
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
  TNDiag("applicationShouldHandleReopen hasVisibleWindows=%d", hasVisibleWindows);
  tn_ensureMainWindowVisible();
  // Returns true whatever hasVisibleWindows was, because the window has already been handled here.
  return true;
}

void AppDelegate::newDocument(platform::MenuItem*) {
  TNDiag("File \u2192 New / newDocument:");
  tn_ensureMainWindowVisible();
}

std::optional<platform::URL> AppDelegate::bundleURL() const {
  const auto& bundle = services().bundle;
  // main.jsbundle from the bundle's resources; no bundle or no such resource gives nullopt.
  return bundle ? bundle->urlForResource("main", "jsbundle") : std::nullopt;
}

// The runtime argument is ignored: every runtime gets the same bundle URL.
std::optional<platform::URL> AppDelegate::sourceURLForRuntime(runtime::Runtime&) const { return bundleURL(); }
