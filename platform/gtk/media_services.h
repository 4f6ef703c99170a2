#pragma once

#include <memory>

#include "platform/ui/image.h"
#include "platform/ui/player.h"

// What the GTK realisation gives the program's host services for pictures and video. The
// program's entry includes this header, so it brings in no GTK.
namespace platform::gtk {

// The peer maker that plays a player's item with GTK's media stream on GStreamer (GtkMediaFile):
// prepared makes the item ready to play, an error makes it failed and posts failed-to-play-to-end,
// reaching the end posts played-to-end. The stream reports no buffering, so nothing here posts
// playback-stalled. The player never inhibits the screensaver, whatever its display-sleep setting
// says. Any thread; the peers it makes are used on the main thread.
Player::PeerMaker gtkPlayerPeers();

// Decodes image files with GDK: PNG, JPEG and TIFF itself, every other format (the icns icon
// among them) through gdk-pixbuf's loaders. Made on any thread; decodes on the main thread.
std::shared_ptr<ImageDecoder> makeImageDecoder();

}  // namespace platform::gtk
