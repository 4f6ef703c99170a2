/*
 * Keeps the player's state and forwards each request to the peer, when there is one; without a
 * peer only the recorded state changes.
 */
#include "platform/ui/player.h"

namespace platform {

// The maker is asked only when both it and the item are set, after make_shared, so it receives an
// owned player.
std::shared_ptr<Player> Player::create(std::shared_ptr<PlayerItem> item, const PeerMaker& peers) {
  auto player = std::make_shared<Player>(std::move(item));
  if (peers && player->item_) player->peer_ = peers(*player);
  return player;
}

Player::~Player() {
  // The peer goes first, while the model it mirrors is still whole.
  peer_.reset();
}

void Player::setMuted(bool muted) {
  if (muted == muted_) return;
  muted_ = muted;
  if (auto* peer = peer_.get()) peer->mutedChanged();
}

void Player::play() {
  // The rate is recorded even when no peer plays.
  rate_ = 1;
  if (auto* peer = peer_.get()) peer->play();
}

void Player::pause() {
  rate_ = 0;
  if (auto* peer = peer_.get()) peer->pause();
}

void Player::seek(MediaTime time, MediaTime toleranceBefore, MediaTime toleranceAfter) {
  // Without a peer a seek is dropped and nothing is recorded.
  if (auto* peer = peer_.get()) peer->seek(time, toleranceBefore, toleranceAfter);
}

}  // namespace platform
