/*
 * Exercises the delegate's main-window handling against a scripted screen whose visible frame is
 * smaller than its full bounds. The tests cover configuring an existing window, rebuilding a
 * window on reopen through a root view factory, and which defaults store the saved frame lands in.
 * Before each test the fixture installs the screen provider, names the root module and plugs in a
 * recording factory. Afterwards it clears the provider so later tests see no screen. The fixture
 * holds each window a test creates or gets back in a vector, so the window stays alive until the
 * fixture is destroyed.
 */
#include <gtest/gtest.h>

#include "app/app_delegate.h"
#include "platform/base/user_defaults.h"
#include "platform/ui/screen.h"
#include "tests/support/diag_log.h"
#include "tests/support/scripted_services.h"
#include "tests/unit/app/fake_root_view.h"

namespace {

using platform::Rect;

using tn::testing::FakeRootView;
using tn::testing::FakeRootViewFactory;

// Full screen bounds, and the visible area that configured and refitted windows are expected to
// fill.
constexpr Rect kScreenFrame{0, 0, 1920, 1080};
constexpr Rect kVisibleFrame{0, 32, 1920, 1000};

class AppDelegateWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Screen::setProvider(std::make_shared<platform::ScriptedScreenProvider>(
        std::vector<platform::Screen>{{kScreenFrame, kVisibleFrame}}));
    delegate = AppDelegate::create(tn::testing::scriptedServices());
    delegate->setModuleName(AppDelegate::kRootModuleName);
    factory = std::make_shared<FakeRootViewFactory>();
    delegate->setRootViewFactory(factory);
  }
  void TearDown() override { platform::Screen::setProvider(nullptr); }

  // Builds a window whose plain content view has the same frame and orders it front only when
  // asked, so a test can start from either a hidden or a visible window.
  std::shared_ptr<platform::Window> makeWindow(Rect frame, bool visible) {
    auto window = platform::Window::create(frame);
    window->setContentView(platform::View::create(frame));
    if (visible) window->orderFront();
    windows.push_back(window);
    return window;
  }

  tn::testing::DiagLogTail log;
  std::shared_ptr<AppDelegate> delegate;
  std::shared_ptr<FakeRootViewFactory> factory;
  std::vector<std::shared_ptr<platform::Window>> windows;
};

TEST_F(AppDelegateWindowTest, ConfigureAdoptsFitsAndForgetsTheSavedFrame) {
  const std::string key = platform::Window::savedFrameKey(runtime::AppDelegateBase::kMainWindowFrameAutosaveName);
  // Seeds a saved frame under the main window's autosave key, so the test can see configuring
  // delete it.
  delegate->services().defaults->set(key, nlohmann::json::array({5, 5, 300, 200}));
  auto window = makeWindow({5, 5, 300, 200}, true);
  // One subview, so the Window ready line reports subviews=1.
  window->contentView()->addSubview(platform::View::create({0, 0, 10, 10}));

  delegate->tn_configureMainWindow(window, true);

  EXPECT_EQ(delegate->window(), window);
  EXPECT_FALSE(window->isReleasedWhenClosed());
  EXPECT_FALSE(delegate->services().defaults->get(key).has_value());
  // The window is fitted to the screen's visible frame, not to the saved or the given frame.
  EXPECT_EQ(window->frame(), kVisibleFrame);
  EXPECT_EQ(window->title(), "TallyNest.AI");
  EXPECT_EQ(window->minSize().width, 1024);
  EXPECT_EQ(window->minSize().height, 700);
  EXPECT_EQ(window->backgroundColor(), AppDelegate::shellBackgroundColor());
  EXPECT_EQ(window->contentView()->backgroundColor(), AppDelegate::shellBackgroundColor());
  EXPECT_EQ(log.linesContaining("Window ready").back(),
            "Window ready frame={{0, 32}, {1920, 1000}} content={{0, 0}, {1920, 1000}} rootClass=View "
            "subviews=1 releasedWhenClosed=0");
}

TEST_F(AppDelegateWindowTest, ConfigureWithoutWindowDoesNothing) {
  delegate->tn_configureMainWindow(nullptr, true);
  EXPECT_EQ(delegate->window(), nullptr);
  // With no window, not even a log line is written.
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(AppDelegateWindowTest, ConfigureWithoutScreenSetsTheZeroFrame) {
  // With no screen, the fitted frame falls back to the empty rectangle.
  platform::Screen::setProvider(nullptr);
  auto window = makeWindow({5, 5, 300, 200}, false);
  delegate->tn_configureMainWindow(window, true);
  EXPECT_EQ(window->frame(), Rect{});
}

// One reopen scenario: the starting frame and visibility, and the frame expected after reopening;
// PrintTo lets gtest show the case by its name.
struct ReopenCase {
  const char* name;
  Rect frame;
  bool visible;
  Rect expectedFrame;
  friend void PrintTo(const ReopenCase& c, std::ostream* os) { *os << c.name; }
};

class AppDelegateReopenTest : public AppDelegateWindowTest, public ::testing::WithParamInterface<ReopenCase> {};

TEST_P(AppDelegateReopenTest, ShowsTheSameWindowRefittingOnlyNarrowHiddenOnes) {
  const ReopenCase& c = GetParam();
  auto window = makeWindow(c.frame, c.visible);
  delegate->setWindow(window);

  // Reopen is asked twice, first without and then with visible windows, and must return true and
  // reuse the same window both times.
  for (bool hasVisibleWindows : {false, true}) {
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(hasVisibleWindows));
  }
  EXPECT_EQ(delegate->window(), window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->frame(), c.expectedFrame);
  EXPECT_EQ(log.linesContaining("applicationShouldHandleReopen hasVisibleWindows=0").size(), 1u);
  EXPECT_EQ(log.linesContaining("applicationShouldHandleReopen hasVisibleWindows=1").size(), 1u);
  // Each of the two reopens orders the window front, hence two lines.
  EXPECT_EQ(log.linesContaining("Main window ordered front visible=1").size(), 2u);
}

// The cases bound the refit rule. A hidden window 99 wide is refitted while one 100 wide is kept,
// and a hidden window of zero height is refitted while one 50 high is kept. A visible window keeps
// even a 50-wide frame.
INSTANTIATE_TEST_SUITE_P(
    Frames, AppDelegateReopenTest,
    ::testing::Values(ReopenCase{"HiddenWide", {10, 20, 800, 600}, false, {10, 20, 800, 600}},
                      ReopenCase{"HiddenExactly100", {10, 20, 100, 600}, false, {10, 20, 100, 600}},
                      ReopenCase{"HiddenNarrow", {10, 20, 99, 600}, false, kVisibleFrame},
                      ReopenCase{"HiddenZeroHeight", {10, 20, 800, 0}, false, kVisibleFrame},
                      ReopenCase{"HiddenShortButWide", {10, 20, 800, 50}, false, {10, 20, 800, 50}},
                      ReopenCase{"VisibleNarrow", {10, 20, 50, 600}, true, {10, 20, 50, 600}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppDelegateWindowTest, NewDocumentBringsTheWindowBack) {
  auto window = makeWindow({10, 20, 800, 600}, false);
  delegate->setWindow(window);
  // newDocument is called with a null sender.
  delegate->newDocument(nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(log.contains("File \u2192 New / newDocument:"));
}

TEST_F(AppDelegateWindowTest, ReopenWithoutWindowBuildsOneAroundANewRootView) {
  EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));

  auto window = delegate->window();
  ASSERT_NE(window, nullptr);
  windows.push_back(window);
  // The rebuild asks the factory for the root module once; launch options that are null, rather
  // than the factory's "unset" default, show that the factory was passed null.
  EXPECT_EQ(factory->requestedModules, std::vector<std::string>{"TallyNestMobile"});
  EXPECT_TRUE(factory->lastLaunchOptions.is_null());
  EXPECT_EQ(window->contentView()->className(), "RootView");
  EXPECT_EQ(window->frame(), kVisibleFrame);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->autorecalculatesKeyViewLoop());
  EXPECT_TRUE(log.contains("Recreated main window"));
  EXPECT_TRUE(log.contains("Main window ordered front visible=1"));
}

TEST_F(AppDelegateWindowTest, ReopenWithoutWindowOrModuleNameShowsNothing) {
  delegate->setModuleName("");
  // An empty module name stops the rebuild before the factory is called, yet reopen still returns
  // true.
  EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
  EXPECT_EQ(delegate->window(), nullptr);
  EXPECT_TRUE(factory->requestedModules.empty());
  EXPECT_TRUE(log.contains("Cannot recreate main window"));
  EXPECT_FALSE(log.contains("ordered front"));
}

TEST_F(AppDelegateWindowTest, ReopenWithoutWindowOrFactoryShowsNothing) {
  delegate->setRootViewFactory(nullptr);
  // Without a factory the rebuild fails even when visible windows are reported.
  EXPECT_TRUE(delegate->applicationShouldHandleReopen(true));
  EXPECT_EQ(delegate->window(), nullptr);
  EXPECT_TRUE(log.contains("Cannot recreate main window"));
}

// The launch makes its root view with this delegate's own maker, and the main window keeps its
// frame in this delegate's defaults: another delegate's stay untouched.
TEST_F(AppDelegateWindowTest, TheLaunchUsesTheDelegatesMakerAndKeepsTheFrameInItsDefaults) {
  // A second delegate, apart from the fixture's, receives its factory only through the maker,
  // which runs by the time the launch finishes.
  auto launched = AppDelegate::create(tn::testing::scriptedServices());
  auto made = std::make_shared<FakeRootViewFactory>();
  launched->setRootViewFactoryMaker([made](runtime::AppDelegateBase&) { return made; });
  launched->applicationDidFinishLaunching();
  auto window = launched->window();
  ASSERT_NE(window, nullptr);
  windows.push_back(window);
  EXPECT_EQ(made->requestedModules, std::vector<std::string>{"TallyNestMobile"});
  // The fixture's factory was never asked, so the launch did not fall back to another delegate's
  // factory.
  EXPECT_TRUE(factory->requestedModules.empty());

  window->frameChangedByUser({40, 50, 1100, 760});  // as when the user drags it
  const std::string key = platform::Window::savedFrameKey(runtime::AppDelegateBase::kMainWindowFrameAutosaveName);
  // The dragged frame lands in the launched delegate's defaults while the fixture delegate's
  // defaults stay empty, so each delegate keeps its own store.
  EXPECT_EQ(launched->services().defaults->get(key), nlohmann::json::array({40, 50, 1100, 760}));
  EXPECT_FALSE(delegate->services().defaults->get(key).has_value());
}

}  // namespace
