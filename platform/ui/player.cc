#include "platform/ui/player.h"

namespace platform {
namespace {

std::mutex& makerMutex() {
  static std::mutex mutex;
  return mutex;
}

Player::PeerMaker& makerSlot() {
  static Player::PeerMaker maker;
  return maker;
}

}  // namespace

std::shared_ptr<Player> Player::create(std::shared_ptr<PlayerItem> item) {
  auto player = std::make_shared<Player>(std::move(item));
  player->ensurePeer();
  return player;
}

Player::~Player() {
  // The peer goes first, while the model it mirrors is still whole.
  peer_.reset();
}

void Player::setPeerMaker(PeerMaker maker) {
  std::lock_guard lock(makerMutex());
  makerSlot() = std::move(maker);
}

PlayerPeer* Player::ensurePeer() {
  if (!peerMade_) {
    peerMade_ = true;
    PeerMaker maker;
    {
      std::lock_guard lock(makerMutex());
      maker = makerSlot();
    }
    if (maker && item_) peer_ = maker(*this);
  }
  return peer_.get();
}

void Player::setMuted(bool muted) {
  if (muted == muted_) return;
  muted_ = muted;
  if (auto* peer = ensurePeer()) peer->mutedChanged();
}

void Player::play() {
  rate_ = 1;
  if (auto* peer = ensurePeer()) peer->play();
}

void Player::pause() {
  rate_ = 0;
  if (auto* peer = ensurePeer()) peer->pause();
}

void Player::seek(MediaTime time, MediaTime toleranceBefore, MediaTime toleranceAfter) {
  if (auto* peer = ensurePeer()) peer->seek(time, toleranceBefore, toleranceAfter);
}

}  // namespace platform
