#pragma once

#include <string_view>

namespace runtime::webkit {

// What the web view does with a navigation the page (or a link in it) starts.
enum class NavigationDecision {
  Load,            // one of our own pages, in the main frame
  OpenExternally,  // an http/https link: the system browser opens it, the view stays
  Refuse,          // everything else
};

// Only our scheme's pages load; a frame inside the page may also be blank. A main-frame or
// new-window navigation to an http/https URL goes to the system browser; new-window requests
// never open a view of ours. Pure; any thread.
NavigationDecision decideNavigation(std::string_view uri, bool mainFrame, bool newWindow);

// True for the URL schemes that Linking.openURL hands to the system: http, https and mailto.
bool isExternallyOpenable(std::string_view uri);

}  // namespace runtime::webkit
