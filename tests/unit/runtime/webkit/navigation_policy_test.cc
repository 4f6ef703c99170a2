#include "runtime/webkit/navigation_policy.h"

#include <gtest/gtest.h>

namespace runtime::webkit {
namespace {

TEST(NavigationPolicy, OnlyOurPagesLoadAndWebLinksGoToTheBrowser) {
  using D = NavigationDecision;
  struct Case {
    const char* uri;
    bool newWindow;
    D expected;
  };
  const Case cases[] = {
      {"tallynest://app/index.html", false, D::Load},
      {"TALLYNEST://app/index.html", false, D::Load},
      {"https://example.com/help", false, D::OpenExternally},
      {"HTTP://example.com/", false, D::OpenExternally},
      {"https://example.com/", true, D::OpenExternally},
      {"tallynest://app/index.html", true, D::Refuse},  // no second view of ours
      {"about:blank", false, D::Load},
      {"about:blank", true, D::Refuse},
      {"http:///no-host", false, D::Refuse},
      {"file:///etc/passwd", false, D::Refuse},
      {"javascript:alert(1)", false, D::Refuse},
      {"data:text/html,<p>x</p>", false, D::Refuse},
      {"mailto:a@example.com", false, D::Refuse},
      {"not a uri", false, D::Refuse},
      {"", false, D::Refuse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.uri << " new=" << c.newWindow);
    EXPECT_EQ(decideNavigation(c.uri, c.newWindow), c.expected);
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
