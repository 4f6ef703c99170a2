#include "runtime/webkit/navigation_policy.h"

#include <gtest/gtest.h>

namespace runtime::webkit {
namespace {

TEST(NavigationPolicy, OnlyOurPagesLoadAndWebLinksGoToTheBrowser) {
  using D = NavigationDecision;
  struct Case {
    const char* uri;
    bool mainFrame;
    bool newWindow;
    D expected;
  };
  const Case cases[] = {
      {"tallynest://app/index.html", true, false, D::Load},
      {"TALLYNEST://app/index.html", true, false, D::Load},
      {"tallynest://app/frame.html", false, false, D::Load},
      {"https://example.com/help", true, false, D::OpenExternally},
      {"HTTP://example.com/", true, false, D::OpenExternally},
      {"https://example.com/", true, true, D::OpenExternally},
      {"https://example.com/", false, false, D::Refuse},  // an iframe never opens the browser
      {"tallynest://app/index.html", true, true, D::Refuse},  // no second view of ours
      {"http:///no-host", true, false, D::Refuse},
      {"file:///etc/passwd", true, false, D::Refuse},
      {"javascript:alert(1)", true, false, D::Refuse},
      {"data:text/html,<p>x</p>", true, false, D::Refuse},
      {"about:blank", true, false, D::Refuse},
      {"about:blank", false, false, D::Load},
      {"mailto:a@example.com", true, false, D::Refuse},
      {"not a uri", true, false, D::Refuse},
      {"", true, false, D::Refuse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.uri << " main=" << c.mainFrame << " new=" << c.newWindow);
    EXPECT_EQ(decideNavigation(c.uri, c.mainFrame, c.newWindow), c.expected);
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
      {"tallynest://app/index.html", false},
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
