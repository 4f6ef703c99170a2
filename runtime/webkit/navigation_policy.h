#pragma once

#include <string_view>

namespace runtime::webkit {

// What the web view does with a navigation the page (or a link in it) starts.
enum class NavigationDecision {
  Load,              // one of our own pages, or a blank frame
  OpenExternally,    // an http/https link the user followed: the system browser opens it, the view stays
  DeliverAsOpenURL,  // a public-scheme URL: it goes to the UI layer as an open-URL event, the view stays
  Refuse,            // everything else
};

// Only our page scheme's pages load (and blank frames, which the page's own frames start with).
// An http/https navigation or new window goes to the system browser only when the user started
// it (a click, a key): a script alone must not open browser windows. A public-scheme URL is
// handed to the open-URL path whoever started it, and never loaded. New-window requests never
// open a view of ours. WebKit's policy request does not say which frame navigates, so frames get
// the same rule as the top document. Pure; any thread.
NavigationDecision decideNavigation(std::string_view uri, bool newWindow, bool userGesture);

// True for the URL schemes that Linking.openURL hands to the system: http, https and mailto.
bool isExternallyOpenable(std::string_view uri);

}  // namespace runtime::webkit
