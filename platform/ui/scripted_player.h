#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/player.h"

namespace platform {

// For tests and tools without a display: every player made with maker() gets a peer that records
// what it was asked ("play", "pause", "seek 0 0 0", "muted 1") instead of playing, and the test
// moves items through their states and fires their events itself.
//
//   platform::ScriptedPlayers players;
//   auto view = makeView(players.maker());  // builds a player
//   players.fail(*players.last()->currentItem());
//
// Threads: the maker and the record from the main thread; the state helpers from any thread, as
// a real backend's reports may come. mutex_ guards records_.
class ScriptedPlayers {
 public:
  ScriptedPlayers() = default;
  ScriptedPlayers(const ScriptedPlayers&) = delete;
  ScriptedPlayers& operator=(const ScriptedPlayers&) = delete;

  // Gives each player a recording peer; it may outlive this object, then records unread.
  Player::PeerMaker maker() const;

  // Players made through maker(), oldest first; those already released are null.
  std::vector<std::shared_ptr<Player>> players() const;
  std::size_t createdCount() const;
  std::shared_ptr<Player> last() const;
  // What the player was asked, in order.
  std::vector<std::string> calls(const Player& player) const;

  static void ready(PlayerItem& item) { item.setStatus(PlayerItemStatus::kReadyToPlay); }
  // Failed status, then the failed-to-play-to-end event, as a backend reports an error.
  static void fail(PlayerItem& item);
  static void playToEnd(PlayerItem& item) { item.post(PlayerItemEvent::kDidPlayToEnd); }
  static void stall(PlayerItem& item) { item.post(PlayerItemEvent::kPlaybackStalled); }

 private:
  struct Record {
    std::weak_ptr<Player> player;
    std::shared_ptr<std::vector<std::string>> calls;
  };
  class Peer;

  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<Record>> records_ = std::make_shared<std::vector<Record>>();
};

}  // namespace platform
