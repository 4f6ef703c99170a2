// The page stays ours: navigation policy and what the page's scheme serves.
#include <gtest/gtest.h>

#include <webkit/webkit.h>

#include "runtime/notifications.h"
#include "runtime/webkit/page_url.h"
#include "tests/integration/webkit/page_harness.h"
#include "tests/support/main_loop.h"

namespace runtime::webkit::testing {
namespace {

class NavigationTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    start(fixtureFolder("basic"));
    ASSERT_NE(waitFor(kBundleDidLoadNotification), nullptr);
  }

  std::string currentURI() const {
    const char* uri = webkit_web_view_get_uri(root_->webView());
    return uri ? uri : "";
  }
};

TEST_F(NavigationTest, WebLinksGoToTheBrowserAndThePageStays) {
  ASSERT_TRUE(inPage("location.href = 'https://example.com/help'; return true;"));
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return !workspace_->openedURLs().empty(); }));
  EXPECT_EQ(workspace_->openedURLs(), std::vector<std::string>{"https://example.com/help"});
  EXPECT_EQ(currentURI(), pageIndexURL());
  EXPECT_EQ(inPage("return document.getElementById('greeting') !== null;"), Value(true));
}

TEST_F(NavigationTest, OtherSchemesAreRefused) {
  ASSERT_TRUE(inPage("location.href = 'file:///etc/passwd'; return true;"));
  tn::testing::runMainFor(std::chrono::milliseconds(300));
  EXPECT_TRUE(workspace_->openedURLs().empty());
  EXPECT_EQ(currentURI(), pageIndexURL());
  EXPECT_EQ(inPage("return document.getElementById('greeting') !== null;"), Value(true));
}

TEST_F(NavigationTest, SchemeServesResourcesWithTypesAndNothingElse) {
  const auto served = inPage(
      "const get = async (u) => { try { const r = await fetch(u);"
      "  return [r.status, r.headers.get('content-type'), r.ok ? (await r.text()).length > 0 : false]; }"
      "  catch (e) { return 'failed'; } };"
      "return {bundle: await get('/main.jsbundle'), notes: await get('/notes.txt'),"
      " missing: await get('/missing.txt'), up: await get('/%2e%2e/throws/main.jsbundle'),"
      " otherHost: await get('tallynest://elsewhere/main.jsbundle')};");
  ASSERT_TRUE(served);
  EXPECT_EQ((*served)["bundle"], Value::array({200, "text/javascript", true}));
  EXPECT_EQ((*served)["notes"], Value::array({200, "text/plain", true}));
  for (const char* refused : {"missing", "up", "otherHost"}) {
    SCOPED_TRACE(refused);
    const Value& result = (*served)[refused];
    EXPECT_TRUE(result == "failed" || (result.is_array() && result[0] == 404)) << result.dump();
  }
}

}  // namespace
}  // namespace runtime::webkit::testing
