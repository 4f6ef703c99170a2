#pragma once

#include <functional>
#include <memory>

#include "platform/ui/player_item.h"

namespace platform {

class Player;

// A time in a piece of media, in seconds. Plain value.
struct MediaTime {
  double seconds = 0;
  static MediaTime zero() { return {}; }
  bool operator==(const MediaTime&) const = default;
};

// What a player asks of the object that really plays its item (its peer). Main thread.
class PlayerPeer {
 public:
  virtual ~PlayerPeer() = default;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void seek(MediaTime time, MediaTime toleranceBefore, MediaTime toleranceAfter) = 0;
  virtual void mutedChanged() = 0;
};

// Plays one item: mute, play, pause, seek. A plain model that records what it was asked; made
// with a peer maker (a backend: GTK's media stream, or ScriptedPlayers in tests) it gets a peer
// that plays for real and reports the item's status and events through the item.
//
//   auto player = platform::Player::create(platform::PlayerItem::create(url), services.players);
//   player->setMuted(true);
//   player->play();
//
// Threads: main thread. Owned by std::shared_ptr.
class Player : public std::enable_shared_from_this<Player> {
 public:
  using PeerMaker = std::function<std::unique_ptr<PlayerPeer>(Player&)>;

  // peers gives the player its peer; null leaves it a plain model.
  static std::shared_ptr<Player> create(std::shared_ptr<PlayerItem> item, const PeerMaker& peers);
  explicit Player(std::shared_ptr<PlayerItem> item) : item_(std::move(item)) {}
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  const std::shared_ptr<PlayerItem>& currentItem() const { return item_; }

  bool isMuted() const { return muted_; }
  void setMuted(bool muted);

  // Whether the player keeps the display awake while it plays video; this player offers the
  // setting (as some backends would not).
  bool offersDisplaySleepSetting() const { return true; }
  bool preventsDisplaySleepDuringVideoPlayback() const { return preventsDisplaySleep_; }
  void setPreventsDisplaySleepDuringVideoPlayback(bool prevents) { preventsDisplaySleep_ = prevents; }

  // 0 paused, 1 playing.
  double rate() const { return rate_; }
  void play();
  void pause();
  void seek(MediaTime time, MediaTime toleranceBefore, MediaTime toleranceAfter);

  PlayerPeer* peer() const { return peer_.get(); }

 private:
  std::shared_ptr<PlayerItem> item_;
  bool muted_ = false;
  bool preventsDisplaySleep_ = true;
  double rate_ = 0;
  std::unique_ptr<PlayerPeer> peer_;  // made by create(), once the player is owned
};

}  // namespace platform
