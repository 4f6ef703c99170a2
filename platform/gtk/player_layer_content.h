#pragma once

#include <gtk/gtk.h>

#include "platform/base/glib_ptr.h"
#include "platform/ui/player_layer.h"

namespace platform::gtk {

// What a player layer's widget shows: a picture of its player's media stream, fitted by the
// layer's video gravity; nothing when the layer has no player. Main thread.
class PlayerLayerContent {
 public:
  explicit PlayerLayerContent(PlayerLayer& model);

  GtkWidget* picture() const { return picture_.get(); }
  // Follows the model's player and gravity.
  void update();

 private:
  PlayerLayer& model_;  // owns the peer that owns this
  GObjectPtr<GtkWidget> picture_;
};

}  // namespace platform::gtk
