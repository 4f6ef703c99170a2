// The page stays ours: navigation policy and what the page's scheme serves.
#include <gtest/gtest.h>

#include <webkit/webkit.h>

#include "runtime/notifications.h"
#include "runtime/webkit/page_url.h"
#include "tests/integration/webkit/page_harness.h"
#include "tests/support/main_loop.h"
#include "tests/support/program_run.h"

namespace runtime::webkit::testing {
namespace {

// Every test starts over the "basic" fixture and waits for the bundle to load, so the page script
// and TNRuntime are in place before inPage runs.
class NavigationTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    start(fixtureFolder("basic"));
    ASSERT_NE(waitFor(kBundleDidLoadNotification), nullptr);
  }

  // An empty string when WebKit has no URI, so comparisons with pageIndexURL fail instead of
  // reading a null pointer.
  std::string currentURI() const {
    const char* uri = webkit_web_view_get_uri(root_->webView());
    return uri ? uri : "";
  }
};

// The timer's 1500 ms delay is past the one-second gesture window, so the popup, the iframe and
// the location change are all attempted without a user gesture.
TEST_F(NavigationTest, AScriptCannotOpenTheBrowser) {
  // Script the host evaluates counts as a user gesture, and so do timers it starts within a
  // second: these run later, on their own, as a bundle's script would.
  ASSERT_TRUE(inPage("setTimeout(() => {"
                     "  window.open('https://example.com/popup');"
                     "  const f = document.createElement('iframe'); f.src = 'https://example.com/frame';"
                     "  document.body.appendChild(f);"
                     "  location.href = 'https://example.com/help';"
                     "  window.navigated = true;"
                     "}, 1500); return true;"));
  // The flag is set last in the timer, so all three attempts have run. The following 500 ms lets
  // any open request or navigation land before the checks.
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return inPage("return window.navigated === true;") == Value(true); }));
  tn::testing::runMainFor(std::chrono::milliseconds(500));
  EXPECT_TRUE(workspace_->openedURLs().empty());
  EXPECT_EQ(currentURI(), pageIndexURL());
  EXPECT_EQ(inPage("return document.getElementById('greeting') !== null;"), Value(true));
}

TEST_F(NavigationTest, ALinkTheUserClicksGoesToTheBrowserAndThePageStays) {
  // A link over the page's top-left corner, clicked with the pointer on the display.
  ASSERT_TRUE(inPage("const a = document.createElement('a'); a.href = 'https://example.com/clicked';"
                     "a.textContent = 'link'; a.style.cssText = 'position:fixed;left:0;top:0;width:300px;"
                     "height:300px;display:block;z-index:10;background:#08f';"
                     "document.body.appendChild(a);"
                     "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
                     "return true;"));
  // The title is anchored with ^ and $ so only the test window matches. xdotool prints one id per
  // line, and the next line keeps the first.
  const std::string window = tn::testing::runCommand({"xdotool", "search", "--name", std::string("^") + kWindowTitle + "$"});
  ASSERT_FALSE(window.empty()) << "the test window is not on the display";
  const std::string id = window.substr(0, window.find('\n'));
  // Point (100, 100) in the window lies inside the 300 by 300 fixed link. --sync waits until the
  // pointer is really there before clicking.
  tn::testing::runCommand({"xdotool", "mousemove", "--window", id, "--sync", "100", "100"});
  tn::testing::runCommand({"xdotool", "click", "1"});
  // Waits for the click to reach the workspace, then checks that exactly that one URL went out and
  // the page did not navigate.
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return !workspace_->openedURLs().empty(); }));
  EXPECT_EQ(workspace_->openedURLs(), std::vector<std::string>{"https://example.com/clicked"});
  EXPECT_EQ(currentURI(), pageIndexURL());
}

TEST_F(NavigationTest, APublicSchemeURLBecomesAnOpenURLEventAndNeverLoads) {
  // Sets the location to the app's own scheme, which should reach the Linking 'url' listeners as
  // an event and not load anything.
  ASSERT_TRUE(inPage("window.urls = []; TNRuntime.Linking.addEventListener('url', (e) => window.urls.push(e.url));"
                     "location.href = 'tallynest://callback?code=9'; return true;"));
  std::optional<Value> urls;
  ASSERT_TRUE(tn::testing::runMainUntil([&] {
    urls = inPage("return window.urls;");
    return urls && !urls->empty();
  }));
  // After the first event arrives, the extra 200 ms catches any duplicate delivery, which the next
  // check would reveal as a second entry.
  tn::testing::runMainFor(std::chrono::milliseconds(200));
  EXPECT_EQ(inPage("return window.urls;"), Value::array({"tallynest://callback?code=9"}));
  EXPECT_EQ(currentURI(), pageIndexURL());
  EXPECT_TRUE(workspace_->openedURLs().empty());
}

TEST_F(NavigationTest, OtherSchemesAreRefused) {
  // A file URL is neither handed to the browser nor loaded: the original document with its
  // greeting must remain.
  ASSERT_TRUE(inPage("location.href = 'file:///etc/passwd'; return true;"));
  tn::testing::runMainFor(std::chrono::milliseconds(300));
  EXPECT_TRUE(workspace_->openedURLs().empty());
  EXPECT_EQ(currentURI(), pageIndexURL());
  EXPECT_EQ(inPage("return document.getElementById('greeting') !== null;"), Value(true));
}

TEST_F(NavigationTest, SchemeServesResourcesWithTypesAndNothingElse) {
  // get returns [status, content-type, whether the body is non-empty] or 'failed' when fetch
  // throws. "up" tries to leave the folder with percent-encoded dots, and "otherHost" asks the
  // same scheme for another host.
  const auto served = inPage(
      "const get = async (u) => { try { const r = await fetch(u);"
      "  return [r.status, r.headers.get('content-type'), r.ok ? (await r.text()).length > 0 : false]; }"
      "  catch (e) { return 'failed'; } };"
      "return {bundle: await get('/main.jsbundle'), notes: await get('/notes.txt'),"
      " missing: await get('/missing.txt'), up: await get('/%2e%2e/throws/main.jsbundle'),"
      " otherHost: await get('tallynest-app://elsewhere/main.jsbundle')};");
  ASSERT_TRUE(served);
  EXPECT_EQ((*served)["bundle"], Value::array({200, "text/javascript", true}));
  EXPECT_EQ((*served)["notes"], Value::array({200, "text/plain", true}));
  for (const char* refused : {"missing", "up", "otherHost"}) {
    SCOPED_TRACE(refused);
    const Value& result = (*served)[refused];
    // A refusal may show up as a network failure or as a 404, and either passes.
    EXPECT_TRUE(result == "failed" || (result.is_array() && result[0] == 404)) << result.dump();
  }
}

}  // namespace
}  // namespace runtime::webkit::testing
