#pragma once

#include <string_view>

namespace runtime::webkit {

// What the web view does with a navigation the page (or a link in it) starts.
enum class NavigationDecision {
  Load,            // one of our own pages, or a blank frame
  OpenExternally,  // an http/https link: the system browser opens it, the view stays
  Refuse,          // everything else
};

// Only our scheme's pages load (and blank frames, which the page's own frames start with); an
// http/https navigation goes to the system browser; new-window requests never open a view of
// ours. WebKit's policy request does not say which frame navigates, so frames get the same
// rule as the top document. Pure; any thread.
NavigationDecision decideNavigation(std::string_view uri, bool newWindow);

// True for the URL schemes that Linking.openURL hands to the system: http, https and mailto.
bool isExternallyOpenable(std::string_view uri);

}  // namespace runtime::webkit
