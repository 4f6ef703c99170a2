/*
 * Checks the web view's navigation policy against tables of URIs. decideNavigation chooses to
 * load, refuse, open in the browser, or deliver as an open-URL event, going by the URI, whether a
 * new window was asked for, and whether the user started it. isExternallyOpenable says which links
 * may be handed to outside apps. Each row runs under a trace of its inputs, so a failure names the
 * row that broke.
 */
#include "runtime/webkit/navigation_policy.h"

#include <gtest/gtest.h>

namespace runtime::webkit {
namespace {

// Schemes match regardless of case in these rows. The app's page scheme and about:blank load only
// in the same view. Web links go out only on a user gesture, and any other scheme is refused.
TEST(NavigationPolicy, OnlyOurPagesLoadAndOnlyTheUserSendsLinksToTheBrowser) {
  using D = NavigationDecision;
  struct Case {
    const char* uri;
    bool newWindow;
    bool userGesture;
    D expected;
  };
  const Case cases[] = {
      {"tallynest-app://app/index.html", false, false, D::Load},
      {"TALLYNEST-APP://app/index.html", false, false, D::Load},
      {"tallynest-app://app/index.html", true, true, D::Refuse},  // no second view of ours
      {"https://example.com/help", false, true, D::OpenExternally},
      {"HTTP://example.com/", false, true, D::OpenExternally},
      {"https://example.com/", true, true, D::OpenExternally},
      // A script (location.href, window.open, a frame's src) opens no browser window.
      {"https://example.com/help", false, false, D::Refuse},
      {"https://example.com/", true, false, D::Refuse},
      // The public scheme is an open-URL event, never a page, however it was started.
      {"tallynest://callback?code=1", false, false, D::DeliverAsOpenURL},
      {"tallynest://app/index.html", false, true, D::DeliverAsOpenURL},
      {"TallyNest://callback", true, false, D::DeliverAsOpenURL},
      {"about:blank", false, false, D::Load},
      {"about:blank", true, true, D::Refuse},
      {"http:///no-host", false, true, D::Refuse},
      {"file:///etc/passwd", false, true, D::Refuse},
      {"javascript:alert(1)", false, true, D::Refuse},
      {"data:text/html,<p>x</p>", false, true, D::Refuse},
      {"mailto:a@example.com", false, true, D::Refuse},
      {"tallynest-ai://callback", false, true, D::Refuse},
      {"not a uri", false, true, D::Refuse},
      {"", false, false, D::Refuse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.uri << " new=" << c.newWindow << " gesture=" << c.userGesture);
    EXPECT_EQ(decideNavigation(c.uri, c.newWindow, c.userGesture), c.expected);
  }
}

TEST(NavigationPolicy, LinkingOpensOnlyWebAndMailLinks) {
  struct Case {
    const char* uri;
    bool openable;
  };
  const Case cases[] = {
      {"https://example.com/a?b=c", true},
      {"http://127.0.0.1:8080/", true},
      {"mailto:help@example.com", true},
      {"https://", false},
      {"file:///usr/bin/xterm", false},
      {"tallynest-app://app/index.html", false},
      {"tallynest://callback", false},
      {"smb://host/share", false},
      {"javascript:void(0)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(isExternallyOpenable(c.uri), c.openable);
  }
}

}  // namespace
}  // namespace runtime::webkit
