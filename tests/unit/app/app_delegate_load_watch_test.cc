// The load watch on the main queue's test clock: the check after loading, the native fallback
// text and where it goes, and the clean-up of the runtime's development loading sheets.
#include <gtest/gtest.h>

#include "app/app_delegate.h"
#include "app/tn_diag.h"
#include "platform/base/manual_clock.h"
#include "platform/base/notification_center.h"
#include "platform/ui/screen.h"
#include "runtime/notifications.h"
#include "tests/support/diag_log.h"
#include "tests/support/scripted_services.h"
#include "tests/unit/app/fake_root_view.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kNeverPainted = "never painted";
constexpr const char* kDevLoadingIdentifier = runtime::AppDelegateBase::kDevLoadingWindowIdentifier;

using tn::testing::FakeRootView;
using tn::testing::FakeRootViewFactory;

// A window whose content view holds one view standing in for the UI layer's content.
std::shared_ptr<platform::Window> windowWithContent(platform::Rect frame, std::string title = "") {
  auto window = platform::Window::create(frame);
  window->setContentView(platform::View::create());
  window->contentView()->addSubview(platform::View::create({0, 0, frame.width, frame.height}));
  window->setTitle(std::move(title));
  return window;
}

std::shared_ptr<platform::TextField> fallbackLabelOf(const platform::Window& window) {
  if (!window.contentView()) return nullptr;
  for (const auto& view : window.contentView()->subviews()) {
    if (auto field = std::dynamic_pointer_cast<platform::TextField>(view)) return field;
  }
  return nullptr;
}

platform::Rect expectedLabelFrame(double width, double height) {
  return {40, (height - 140) * 0.5, width - 80, 140};
}

class AppDelegateLoadWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::Application::shared().windows().empty()) << "a window outlived an earlier test";
    platform::Screen::setProvider(std::make_shared<platform::ScriptedScreenProvider>(
        std::vector<platform::Screen>{{{0, 0, 1920, 1080}, {0, 32, 1920, 1000}}}));
  }
  void TearDown() override { platform::Screen::setProvider(nullptr); }

  static platform::Notification failure(const std::string& reason) {
    return {runtime::kBundleDidFailNotification, nullptr, {{"error", reason}}};
  }
  static platform::Notification loaded() { return {runtime::kBundleDidLoadNotification, nullptr, nullptr}; }
  static platform::Notification appeared() { return {runtime::kContentDidAppearNotification, nullptr, nullptr}; }

  platform::ManualClock clock;
  tn::testing::DiagLogTail log;
  std::shared_ptr<AppDelegate> delegate = AppDelegate::create(tn::testing::scriptedServices());
};

// The check three seconds after loading shows the fallback only when nothing was painted by then.
TEST_F(AppDelegateLoadWatchTest, ThePostLoadCheckShowsTheFallbackOnlyWhenNothingWasPainted) {
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> contentAt;  // relative to the bundle-loaded notification
    bool fallbackShown;
  };
  const Case cases[] = {
      {"content before the bundle loaded", -1ms, false},
      {"content just before the check", 2999ms, false},
      {"content right after the check", 3001ms, true},
      {"no content at all", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto watch = AppDelegate::create(tn::testing::scriptedServices());
    auto window = windowWithContent({0, 0, 1280, 720});
    tn::testing::DiagLogTail caseLog;
    platform::ManualClock caseClock;

    if (c.contentAt && *c.contentAt < 0ms) watch->tn_contentDidAppear(appeared());
    watch->tn_jsDidLoad(loaded());
    EXPECT_TRUE(watch->jsLoaded());
    if (c.contentAt && *c.contentAt >= 0ms && *c.contentAt < 3s) {
      caseClock.advance(*c.contentAt);
      watch->tn_contentDidAppear(appeared());
    }
    caseClock.advance(3s - caseClock.elapsed() - 1ns);
    EXPECT_FALSE(caseLog.contains("post-JS-load +3s")) << "the check waits its three seconds";
    caseClock.advance(1ns);

    const auto checks = caseLog.linesContaining("post-JS-load +3s: contentAppeared=");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_NE(checks[0].find(c.fallbackShown ? "contentAppeared=0" : "contentAppeared=1"), std::string::npos)
        << checks[0];
    auto label = fallbackLabelOf(*window);
    EXPECT_EQ(label != nullptr, c.fallbackShown);
    if (label) {
      EXPECT_EQ(label->stringValue().rfind(std::string(kTNBuildStamp) + "\n\n", 0), 0u) << label->stringValue();
      EXPECT_NE(label->stringValue().find(kNeverPainted), std::string::npos) << label->stringValue();
      EXPECT_NE(label->stringValue().find("(contentAppeared=0)"), std::string::npos);
      EXPECT_NE(label->stringValue().find("/tmp/tn-diag.log"), std::string::npos);
      EXPECT_EQ(caseLog.linesContaining("Showing native fallback:").size(), 1u);
    } else {
      EXPECT_FALSE(caseLog.contains("Showing native fallback:"));
    }

    // Content that comes late takes the fallback away.
    if (c.contentAt && *c.contentAt > 3s) {
      caseClock.advance(*c.contentAt - caseClock.elapsed());
      watch->tn_contentDidAppear(appeared());
      EXPECT_EQ(fallbackLabelOf(*window), nullptr);
    }
  }
}

// Every bundle-loaded notification arms a check of its own; once content appeared, a reload never
// brings the fallback back.
TEST_F(AppDelegateLoadWatchTest, EachLoadArmsItsOwnCheck) {
  auto window = windowWithContent({0, 0, 1280, 720});
  delegate->tn_jsDidLoad(loaded());
  clock.advance(1s);
  delegate->tn_jsDidLoad(loaded());
  clock.advance(2s);
  EXPECT_EQ(log.linesContaining("post-JS-load +3s: contentAppeared=0").size(), 1u);
  delegate->tn_contentDidAppear(appeared());
  clock.advance(1s);
  EXPECT_EQ(log.linesContaining("post-JS-load +3s: contentAppeared=1").size(), 1u);

  delegate->tn_jsDidLoad(loaded());
  clock.advance(3s);
  EXPECT_EQ(log.linesContaining("post-JS-load +3s: contentAppeared=1").size(), 2u);
  EXPECT_EQ(fallbackLabelOf(*window), nullptr);
}

// A delegate that is gone turns its pending timers into nothing.
TEST_F(AppDelegateLoadWatchTest, TimersOfAReleasedDelegateDoNothing) {
  auto window = windowWithContent({0, 0, 1280, 720});
  delegate->tn_jsDidLoad(loaded());
  delegate->tn_contentDidAppear(appeared());
  delegate.reset();
  auto sheet = platform::Window::create({0, 0, 300, 200});
  sheet->setIdentifier(kDevLoadingIdentifier);
  ASSERT_TRUE(window->beginSheet(sheet));
  clock.advance(10s);
  EXPECT_FALSE(log.contains("post-JS-load"));
  EXPECT_EQ(window->sheets().size(), 1u);
  EXPECT_EQ(fallbackLabelOf(*window), nullptr);
}

// A failure shows the build stamp and the reason; a second failure replaces the text of the same
// field, even after content had appeared.
TEST_F(AppDelegateLoadWatchTest, TwoFailuresShowOneFieldWithTheSecondMessage) {
  auto window = windowWithContent({0, 0, 1280, 720});
  delegate->tn_contentDidAppear(appeared());
  delegate->tn_jsDidFailToLoad(failure("first reason"));
  auto first = fallbackLabelOf(*window);
  ASSERT_TRUE(first);
  delegate->tn_jsDidFailToLoad(failure("second reason"));

  ASSERT_EQ(window->contentView()->subviews().size(), 2u) << "one text field over the content";
  EXPECT_EQ(fallbackLabelOf(*window), first);
  EXPECT_EQ(first->stringValue().rfind(std::string(kTNBuildStamp) + "\n\nJS failed to load: ", 0), 0u)
      << first->stringValue();
  EXPECT_NE(first->stringValue().find("second reason"), std::string::npos);
  EXPECT_EQ(first->stringValue().find("first reason"), std::string::npos);
  EXPECT_FALSE(delegate->jsLoaded()) << "a failure changes no flag";
  EXPECT_EQ(log.linesContaining("Showing native fallback: JS failed to load: ").size(), 2u);
  EXPECT_EQ(clock.pendingTimers(), 2u) << "only the content's two clean-ups; a failure arms nothing";
}

// The text goes on the first window of the list, over everything in its content view, drawn as
// the fallback screen is drawn.
TEST_F(AppDelegateLoadWatchTest, TheFieldGoesTopmostOnTheFirstWindowOfTheList) {
  auto first = windowWithContent({0, 0, 1000, 600}, "first");
  first->contentView()->addSubview(platform::View::create({10, 10, 50, 50}));
  auto second = windowWithContent({0, 0, 1280, 720}, "main");
  second->makeKeyAndOrderFront();
  delegate->tn_configureMainWindow(second, false);

  delegate->tn_showNativeFallback("reason");

  EXPECT_EQ(fallbackLabelOf(*second), nullptr);
  const auto& subviews = first->contentView()->subviews();
  ASSERT_EQ(subviews.size(), 3u);
  auto label = std::dynamic_pointer_cast<platform::TextField>(subviews.back());
  ASSERT_TRUE(label) << "the field is the topmost subview";
  EXPECT_EQ(label->stringValue(), std::string(kTNBuildStamp) + "\n\nreason");
  EXPECT_EQ(label->frame(), expectedLabelFrame(1000, 600));
  EXPECT_FALSE(label->isEditable());
  EXPECT_FALSE(label->isBezeled());
  EXPECT_TRUE(label->drawsBackground());
  EXPECT_EQ(label->backgroundColor(), platform::Color::calibrated(0.051, 0.051, 0.051, 1.0));
  EXPECT_EQ(label->textColor(), platform::Color::calibrated(0.831, 0.659, 0.263, 1.0));
  EXPECT_EQ(label->font(), platform::Font::boldSystemFont(18));
  EXPECT_EQ(label->alignment(), platform::TextAlignment::Center);
  EXPECT_EQ(label->maximumNumberOfLines(), 0);
  EXPECT_EQ(label->autoresizingMask(), 42u);
  EXPECT_EQ(log.linesContaining("Showing native fallback: reason").size(), 1u);
}

// Content appearing takes the field away; a later fallback is a new field.
TEST_F(AppDelegateLoadWatchTest, ContentAppearingRemovesTheField) {
  auto window = windowWithContent({0, 0, 1280, 720});
  delegate->tn_showNativeFallback("one");
  auto first = fallbackLabelOf(*window);
  ASSERT_TRUE(first);

  delegate->tn_contentDidAppear(appeared());
  EXPECT_TRUE(delegate->contentAppeared());
  EXPECT_EQ(fallbackLabelOf(*window), nullptr);
  EXPECT_EQ(first->superview(), nullptr);
  EXPECT_TRUE(log.contains("first UI-layer frame painted"));

  delegate->tn_showNativeFallback("two");
  auto second = fallbackLabelOf(*window);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->stringValue(), std::string(kTNBuildStamp) + "\n\ntwo");
}

// With no window, or a first window without a content view, a fallback shows nothing and logs
// nothing.
TEST_F(AppDelegateLoadWatchTest, NoContentViewMeansNothingShownAndNothingLogged) {
  delegate->tn_showNativeFallback("no window");
  auto bare = platform::Window::create({0, 0, 800, 600});
  auto later = windowWithContent({0, 0, 800, 600});
  delegate->tn_showNativeFallback("no content view");
  delegate->tn_jsDidLoad(loaded());
  clock.advance(3s);

  EXPECT_FALSE(log.contains("Showing native fallback"));
  EXPECT_EQ(fallbackLabelOf(*later), nullptr);
  EXPECT_TRUE(log.contains("post-JS-load +3s: contentAppeared=0")) << "the check itself is still logged";
}

// The field keeps its side margins and its height and stays vertically centred as the window is
// resized.
// Also when the field was made while the window was still smaller than the field itself.
TEST_F(AppDelegateLoadWatchTest, TheFieldFollowsTheWindowAsItResizes) {
  for (const platform::Size start : {platform::Size{1280, 720}, platform::Size{0, 0}}) {
    SCOPED_TRACE(testing::Message() << "shown at " << start.width << "x" << start.height);
    auto window = windowWithContent({0, 0, start.width, start.height});
    auto watch = AppDelegate::create(tn::testing::scriptedServices());
    watch->tn_showNativeFallback("reason");
    auto label = fallbackLabelOf(*window);
    ASSERT_TRUE(label);

    const platform::Size sizes[] = {{1920, 1048}, {1024, 700}, {1600, 701}, {1280, 720}, {300, 200}};
    for (const auto& size : sizes) {
      SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
      window->setFrame({0, 0, size.width, size.height});
      const platform::Rect frame = label->frame();
      const platform::Rect expected = expectedLabelFrame(size.width, size.height);
      EXPECT_DOUBLE_EQ(frame.x, expected.x);
      EXPECT_NEAR(frame.y, expected.y, 1e-9);
      EXPECT_NEAR(frame.width, expected.width, 1e-9);
      EXPECT_DOUBLE_EQ(frame.height, 140);
    }
  }
}

// Only the development loading sheet is ended, with the abort code, ordered out and closed; the
// content handler does it at once and again one and three seconds later.
TEST_F(AppDelegateLoadWatchTest, DismissesOnlyTheDevelopmentLoadingSheet) {
  auto window = windowWithContent({0, 0, 1280, 720}, "TallyNest.AI");
  auto makeSheet = [](const std::string& identifier) {
    auto sheet = platform::Window::create({0, 0, 300, 200});
    sheet->setIdentifier(identifier);
    sheet->orderFront();
    return sheet;
  };
  std::vector<long> devCodes;
  std::vector<long> otherCodes;
  auto dev = makeSheet(kDevLoadingIdentifier);
  auto other = makeSheet("SomeOtherSheet");
  ASSERT_TRUE(window->beginSheet(dev, [&](long code) { devCodes.push_back(code); }));
  ASSERT_TRUE(window->beginSheet(other, [&](long code) { otherCodes.push_back(code); }));

  delegate->tn_contentDidAppear(appeared());

  EXPECT_EQ(devCodes, std::vector<long>{-1001});
  EXPECT_FALSE(dev->isVisible());
  EXPECT_EQ(dev->sheetParent(), nullptr);
  EXPECT_TRUE(otherCodes.empty());
  EXPECT_TRUE(other->isVisible());
  ASSERT_EQ(window->sheets().size(), 1u);
  EXPECT_EQ(window->sheets()[0], other);
  const auto dismissed = log.linesContaining("development loading sheet");
  ASSERT_EQ(dismissed.size(), 1u);
  EXPECT_NE(dismissed[0].find("TallyNest.AI"), std::string::npos) << dismissed[0];

  // A sheet that turns up later is caught by the clean-up one second, then three seconds, after
  // the content appeared; after that nobody looks.
  struct Step {
    std::chrono::milliseconds advanceTo;
    bool dismissed;
  };
  const Step steps[] = {{999ms, false}, {1000ms, true}, {2999ms, false}, {3000ms, true}, {60000ms, false}};
  std::shared_ptr<platform::Window> late;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.advanceTo.count());
    if (!late) {
      late = makeSheet(kDevLoadingIdentifier);
      ASSERT_TRUE(window->beginSheet(late));
    }
    clock.advance(step.advanceTo - clock.elapsed());
    EXPECT_EQ(late->sheetParent() == nullptr, step.dismissed);
    if (step.dismissed) late.reset();
  }
  EXPECT_TRUE(other->isVisible());
  EXPECT_EQ(log.linesContaining("development loading sheet").size(), 3u);
}

// A window without a title is named empty in the line; a call that finds no sheet logs nothing.
TEST_F(AppDelegateLoadWatchTest, DismissalWithoutASheetLogsNothing) {
  auto window = windowWithContent({0, 0, 1280, 720});
  delegate->tn_dismissDevLoadingSheets();
  EXPECT_FALSE(log.contains("development loading sheet"));

  auto sheet = platform::Window::create({0, 0, 300, 200});
  sheet->setIdentifier(kDevLoadingIdentifier);
  ASSERT_TRUE(window->beginSheet(sheet));
  delegate->tn_dismissDevLoadingSheets();
  const auto lines = log.linesContaining("development loading sheet");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(lines[0].size() - 6), "title=") << lines[0];
}

// A launch whose bundle failed: the eight-second watchdog reports it, counting the fallback text
// among the content view's subviews, and ends a development loading sheet left hanging.
TEST_F(AppDelegateLoadWatchTest, TheWatchdogReportsALaunchThatFailed) {
  delegate->setRootViewFactory(std::make_shared<FakeRootViewFactory>());
  delegate->applicationDidFinishLaunching();
  auto window = delegate->window();
  ASSERT_TRUE(window);
  platform::NotificationCenter::defaultCenter().post(failure("bundle threw"));
  ASSERT_TRUE(fallbackLabelOf(*window));
  auto sheet = platform::Window::create({0, 0, 300, 200});
  sheet->setIdentifier(kDevLoadingIdentifier);
  ASSERT_TRUE(window->beginSheet(sheet));

  clock.advance(7999ms);
  EXPECT_FALSE(log.contains("8s watchdog:"));
  EXPECT_EQ(sheet->sheetParent(), window);
  clock.advance(1ms);

  const auto lines = log.linesContaining("8s watchdog:");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("8s watchdog: contentAppeared=0 jsLoaded=0 subviews=1 windowVisible=1"), std::string::npos)
      << lines[0];
  EXPECT_EQ(sheet->sheetParent(), nullptr);
  EXPECT_EQ(log.linesContaining("development loading sheet").size(), 1u);
}

}  // namespace
