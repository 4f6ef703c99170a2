/*
 * Keeps a layer's player and video gravity, telling the view's appearance observers only when
 * either really changes.
 */
#include "platform/ui/player_layer.h"

namespace platform {

std::shared_ptr<PlayerLayer> PlayerLayer::create(Rect frame) { return std::make_shared<PlayerLayer>(frame); }

void PlayerLayer::setPlayer(std::shared_ptr<Player> player) {
  // Setting the same player again changes nothing.
  if (player == player_) return;
  player_ = std::move(player);
  notifyAppearanceChanged();
}

void PlayerLayer::setVideoGravity(VideoGravity gravity) {
  if (gravity == gravity_) return;
  gravity_ = gravity;
  notifyAppearanceChanged();
}

}  // namespace platform
