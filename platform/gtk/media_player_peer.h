#pragma once

#include <gtk/gtk.h>

#include "platform/ui/player.h"

namespace platform::gtk {

// The peer maker that plays a player's item with GTK's media stream on GStreamer (GtkMediaFile):
// prepared makes the item ready to play, an error makes it failed and posts failed-to-play-to-end,
// reaching the end posts played-to-end. The stream reports no buffering, so nothing here posts
// playback-stalled. The player never inhibits the screensaver, whatever its display-sleep setting
// says. Any thread; the peers it makes are used on the main thread.
Player::PeerMaker gtkPlayerPeers();

// Starts GStreamer on a worker thread, so that its first start does not hold up the main thread
// when the first video plays. Call once the display is open; runApplication does. Main thread.
void warmUpMediaBackend();

// The media stream that plays player's item, or null when the player has no GTK peer.
GtkMediaStream* mediaStreamForPlayer(const Player& player);

}  // namespace platform::gtk
