#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "platform/ui/window.h"

namespace platform::gtk {

// Makes the GTK peer of a window: a GtkApplicationWindow of app (a plain GtkWindow when app is
// null) that mirrors the model and reports the user's close and resize back to it.
std::unique_ptr<WindowPeer> makeWindowPeer(Window& window, GtkApplication* app);

// The GtkWindow showing a window, or null when it has no GTK peer.
GtkWindow* gtkWindowFor(const Window& window);

}  // namespace platform::gtk
