/*
 * Keeps a GtkPicture showing the media stream of a player layer's player. The layer's video
 * gravity is mapped to GTK content fit, and update re-reads both from the model each time it is
 * called.
 */
#include "platform/gtk/player_layer_content.h"

#include "platform/gtk/media_player_peer.h"

namespace platform::gtk {
namespace {

// Aspect fill covers and crops, and resize stretches. Aspect, and any value not listed,
// letterboxes with contain.
GtkContentFit contentFit(VideoGravity gravity) {
  switch (gravity) {
    case VideoGravity::kResizeAspectFill:
      return GTK_CONTENT_FIT_COVER;
    case VideoGravity::kResize:
      return GTK_CONTENT_FIT_FILL;
    case VideoGravity::kResizeAspect:
      break;
  }
  return GTK_CONTENT_FIT_CONTAIN;
}

}  // namespace

PlayerLayerContent::PlayerLayerContent(PlayerLayer& model) : model_(model) {
  picture_.reset(GTK_WIDGET(g_object_ref_sink(gtk_picture_new())));
  // The picture takes the layer's frame whatever the video's own size.
  gtk_picture_set_can_shrink(GTK_PICTURE(picture_.get()), TRUE);
  gtk_widget_set_overflow(picture_.get(), GTK_OVERFLOW_HIDDEN);
  update();
}

void PlayerLayerContent::update() {
  GtkPicture* picture = GTK_PICTURE(picture_.get());
  gtk_picture_set_content_fit(picture, contentFit(model_.videoGravity()));
  GtkMediaStream* stream = model_.player() ? mediaStreamForPlayer(*model_.player()) : nullptr;
  // The paintable is replaced only when the stream differs. No player, or a player without a GTK
  // peer, sets null and blanks the picture.
  if (GDK_PAINTABLE(stream) != gtk_picture_get_paintable(picture)) gtk_picture_set_paintable(picture, GDK_PAINTABLE(stream));
}

}  // namespace platform::gtk
