#pragma once

#include <memory>

#include "platform/ui/application.h"

// The program's entry includes this header; GTK itself stays behind the peers.
typedef struct _GtkApplication GtkApplication;

namespace platform::gtk {

// The fixed application id: one running instance per user session, found over the session bus.
inline constexpr const char* kApplicationId = "ai.tallynest.Desktop";

// Runs the program as a GtkApplication until it quits and returns the exit status.
//
// The first activation is the launch (applicationDidFinishLaunching); a later one is a second
// launch while running, asked as applicationShouldHandleReopen. URIs handed over by the desktop
// arrive as applicationOpenURLs, after the launch when they come first. Without a session bus
// the program runs as an instance of its own. The program reads no command-line option: only
// argv[0] reaches GApplication. The application stays alive while its windows are hidden; the
// Quit item ends it. Once the main loop has ended (GApplication's shutdown) the delegate hears
// applicationWillTerminate, before GTK takes the windows down. Main thread.
//
// separateInstance runs it as an instance of its own even with a session bus: a development run
// neither hands over to the user's running program nor takes its URLs.
int runApplication(int argc, char** argv, std::shared_ptr<ApplicationDelegate> delegate, bool separateInstance = false);

// Gives the application model GTK peers bound to app (null for plain windows): window peers for
// windows created from now on, the menu bar, the application icon and the screen list.
// runApplication does this at startup; tests that run GTK themselves call it.
void installPeers(GtkApplication* app);
// Takes the peers away again: windows and the menu bar lose their GTK objects.
void removePeers();

}  // namespace platform::gtk
