// The runtime's load notifications from a real page: loaded, failed, content appeared, and the
// web content process going away.
#include <gtest/gtest.h>

#include <webkit/webkit.h>

#include "runtime/notifications.h"
#include "runtime/runtime.h"
#include "tests/integration/webkit/page_harness.h"
#include "tests/support/main_loop.h"

namespace runtime::webkit::testing {
namespace {

using LoadNotificationsTest = PageTest;

TEST_F(LoadNotificationsTest, LoadedBundleThenFirstContentPostLoadedAndAppearedOnce) {
  start(fixtureFolder("basic"));
  const auto* loaded = waitFor(kBundleDidLoadNotification);
  ASSERT_NE(loaded, nullptr);
  // The loaded notification's object is the runtime that start() made, which the root view also
  // holds.
  EXPECT_EQ(loaded->object, std::static_pointer_cast<void>(startedRuntime_));
  EXPECT_EQ(startedRuntime_, root_->runtime());

  const auto* appeared = waitFor(kContentDidAppearNotification);
  ASSERT_NE(appeared, nullptr);
  // Content appearing is posted by the root view, not the runtime.
  EXPECT_EQ(appeared->object, std::static_pointer_cast<void>(root_));
  EXPECT_EQ(inPage("return document.getElementById('greeting').textContent;"), Value("Hello from the fixture bundle"));

  // A reload renders again but the root view reports its first content only once.
  webkit_web_view_reload(root_->webView());
  // A reload is seen as a second bundle-loaded notification.
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return seen(kBundleDidLoadNotification).size() == 2; }));
  // Leaves 300 ms for a second, wrongful content-appeared notification to arrive.
  tn::testing::runMainFor(std::chrono::milliseconds(300));
  EXPECT_EQ(seen(kContentDidAppearNotification).size(), 1u);
  EXPECT_TRUE(seen(kBundleDidFailNotification).empty());
}

TEST_F(LoadNotificationsTest, ContentAppearsOnlyOnceTheRootHasChildren) {
  // The silent fixture loads but renders no children into the root.
  start(fixtureFolder("silent"));
  ASSERT_NE(waitFor(kBundleDidLoadNotification), nullptr);
  tn::testing::runMainFor(std::chrono::milliseconds(300));
  EXPECT_TRUE(seen(kContentDidAppearNotification).empty());

  // Content rendered later (after a fetch, say) counts as soon as it is painted.
  ASSERT_TRUE(inPage("document.getElementById('root').append('late'); return true;"));
  // The appeared notification follows the first child added after load.
  EXPECT_NE(waitFor(kContentDidAppearNotification), nullptr);
}

TEST_F(LoadNotificationsTest, BundlesThatCannotRunPostFailedWithTheReason) {
  struct Case {
    const char* fixture;
    std::optional<std::string> bundle;
    const char* errorContains;
  };
  const Case cases[] = {
      {"basic", "missing.jsbundle", "Could not load the bundle from tallynest-app://app/missing.jsbundle"},
      {"throws", "main.jsbundle", "fixture bundle failed on purpose"},
      {"basic", std::nullopt, "No bundle URL"},
      {"basic", "../throws/main.jsbundle", "is not in the resources folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.bundle.value_or("(none)"));
    // Each case needs a fresh page and notification record, so the fixture is torn down and set up
    // again by hand.
    TearDown();
    SetUp();
    // A nullopt bundle means no bundle URL is given at all.
    start(fixtureFolder(c.fixture), c.bundle);
    const auto* failed = waitFor(kBundleDidFailNotification);
    ASSERT_NE(failed, nullptr);
    ASSERT_TRUE(failed->userInfo.is_object());
    // Matches a substring of the error text in userInfo, so wording around it may change.
    EXPECT_NE(failed->userInfo.value("error", "").find(c.errorContains), std::string::npos) << failed->userInfo.dump();
    // A bundle that fails must never also post loaded.
    EXPECT_TRUE(seen(kBundleDidLoadNotification).empty());
  }
}

TEST_F(LoadNotificationsTest, NoBundleURLLoadsNothing) {
  start(fixtureFolder("basic"), std::nullopt);
  ASSERT_NE(waitFor(kBundleDidFailNotification), nullptr);
  // With no bundle URL the web view never navigates, so it has no URI.
  EXPECT_EQ(webkit_web_view_get_uri(root_->webView()), nullptr);
}

TEST_F(LoadNotificationsTest, WebProcessEndingPostsFailedWithTheReason) {
  start(fixtureFolder("basic"));
  ASSERT_NE(waitFor(kBundleDidLoadNotification), nullptr);
  // Ends the web content process after a good load; the runtime reports it as a failure with a
  // fixed reason.
  webkit_web_view_terminate_web_process(root_->webView());
  const auto* failed = waitFor(kBundleDidFailNotification);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->userInfo, (Value{{"error", "The web content process was terminated"}}));
}

}  // namespace
}  // namespace runtime::webkit::testing
