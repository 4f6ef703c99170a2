#pragma once

#include <gtk/gtk.h>

#include "platform/gtk/media_services.h"
#include "platform/ui/player.h"

namespace platform::gtk {

// Starts GStreamer on a worker thread, so that its first start does not hold up the main thread
// when the first video plays. Call once the display is open; runApplication does. Main thread.
void warmUpMediaBackend();

// The media stream that plays player's item, or null when the player has no GTK peer.
GtkMediaStream* mediaStreamForPlayer(const Player& player);

}  // namespace platform::gtk
