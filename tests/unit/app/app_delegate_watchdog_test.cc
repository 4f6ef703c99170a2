/*
 * Launches a delegate with a scripted screen and services, then steps a manual clock to check that
 * the launch watchdog logs its status line exactly once: at eight seconds, and not a millisecond
 * earlier.
 */
#include <gtest/gtest.h>

#include "app/app_delegate.h"
#include "platform/base/manual_clock.h"
#include "platform/ui/screen.h"
#include "tests/support/diag_log.h"
#include "tests/support/scripted_services.h"
#include "tests/unit/app/fake_root_view.h"

namespace {

using namespace std::chrono_literals;

using tn::testing::FakeRootView;
using tn::testing::FakeRootViewFactory;

// The launch watchdog reports how the launch went eight seconds in, on the main queue's clock.
TEST(AppDelegateWatchdogTest, ReportsTheLaunchEightSecondsIn) {
  platform::Screen::setProvider(std::make_shared<platform::ScriptedScreenProvider>(
      std::vector<platform::Screen>{{{0, 0, 1920, 1080}, {0, 32, 1920, 1000}}}));
  platform::ManualClock clock;
  tn::testing::DiagLogTail log;
  auto delegate = AppDelegate::create(tn::testing::scriptedServices());
  delegate->setRootViewFactory(std::make_shared<FakeRootViewFactory>());
  delegate->applicationDidFinishLaunching();
  ASSERT_TRUE(delegate->window());

  // One millisecond short of eight seconds, so the watchdog must not have fired yet.
  clock.advance(7999ms);
  EXPECT_FALSE(log.contains("8s watchdog:"));

  clock.advance(1ms);
  const auto lines = log.linesContaining("8s watchdog:");
  ASSERT_EQ(lines.size(), 1u);
  // The fake root view adds no subviews and loads no script, so only windowVisible is expected to
  // read 1.
  EXPECT_NE(lines[0].find("8s watchdog: contentAppeared=0 jsLoaded=0 subviews=0 windowVisible=1"), std::string::npos)
      << lines[0];

  // A minute later the count is still one, so the watchdog does not repeat.
  clock.advance(60s);
  EXPECT_EQ(log.linesContaining("8s watchdog:").size(), 1u);
  platform::Screen::setProvider(nullptr);
}

}  // namespace
