#pragma once

#include <gtk/gtk.h>

#include "platform/ui/view.h"

namespace platform::gtk {

// The widget that shows a view: a container that places the view's subviews at their frames,
// above an optional content widget that fills the view. Creates the view's peer (and those of its
// subviews) when it has none. The view keeps the widget alive through its peer. Main thread.
GtkWidget* widgetForView(View& view);

// Puts widget beneath the view's subviews, filling its bounds (the web view of the UI layer's
// root view goes here). The view's peer holds a reference to it; null removes the current one.
void setContentWidget(View& view, GtkWidget* widget);
GtkWidget* contentWidget(View& view);

// A window's content view takes the size GTK gives its widget, so that autoresizing applies when
// the user resizes the window.
void setFollowsAllocation(View& view, bool follows);

}  // namespace platform::gtk
