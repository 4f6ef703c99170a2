#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "platform/gtk/media_services.h"
#include "platform/ui/image.h"

namespace platform::gtk {

// The decoded texture of an image file, or null when it does not decode. Transfer full.
GdkTexture* textureFromFile(const std::string& path);

// Makes image the icon of every window: GTK 4 takes window icons by name from the icon theme
// only, so the image is written as a PNG into a hicolor tree in a private folder of the user's
// cache directory, that folder joins the display's icon theme search path, and the name becomes
// the default icon name. False when the image does not decode or cannot be written.
bool installApplicationIcon(const Image& image, const std::string& iconName);

}  // namespace platform::gtk
