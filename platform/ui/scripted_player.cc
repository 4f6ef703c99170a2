/*
 * Gives each player built through the maker a peer that turns every call it receives into a text
 * line in that player's list, while ScriptedPlayers keeps a weak handle to the player beside the
 * list. The mutex and the record list sit behind shared pointers that the maker and every peer
 * copy, so players made earlier keep recording after ScriptedPlayers is gone.
 */
#include "platform/ui/scripted_player.h"

#include <charconv>

namespace platform {

namespace {

// Shortest form, independent of the locale: 0, 1.5.
std::string number(double value) {
  char buffer[32];
  // to_chars with no format gives the shortest text that reads back as the same double, with no
  // locale, so 1.5 prints as "1.5" and 0 as "0".
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

class ScriptedPlayers::Peer : public PlayerPeer {
 public:
  Peer(Player& player, std::shared_ptr<std::mutex> mutex, std::shared_ptr<std::vector<std::string>> calls)
      : player_(player), mutex_(std::move(mutex)), calls_(std::move(calls)) {}

  void play() override { record("play"); }
  void pause() override { record("pause"); }
  void seek(MediaTime time, MediaTime before, MediaTime after) override {
    record("seek " + number(time.seconds) + " " + number(before.seconds) + " " + number(after.seconds));
  }
  void mutedChanged() override { record(player_.isMuted() ? "muted 1" : "muted 0"); }

 private:
  void record(std::string call) {
    std::lock_guard lock(*mutex_);
    calls_->push_back(std::move(call));
  }

  Player& player_;  // owns this peer
  std::shared_ptr<std::mutex> mutex_;
  std::shared_ptr<std::vector<std::string>> calls_;
};

Player::PeerMaker ScriptedPlayers::maker() const {
  return [mutex = mutex_, records = records_](Player& player) -> std::unique_ptr<PlayerPeer> {
    auto calls = std::make_shared<std::vector<std::string>>();
    {
      std::lock_guard lock(*mutex);
      // If the player is not yet owned by a shared_ptr, weak_from_this is empty, and players()
      // later lists it as null.
      records->push_back({player.weak_from_this(), calls});
    }
    return std::make_unique<Peer>(player, mutex, calls);
  };
}

std::vector<std::shared_ptr<Player>> ScriptedPlayers::players() const {
  std::lock_guard lock(*mutex_);
  std::vector<std::shared_ptr<Player>> result;
  for (const auto& record : *records_) result.push_back(record.player.lock());
  return result;
}

std::size_t ScriptedPlayers::createdCount() const {
  std::lock_guard lock(*mutex_);
  return records_->size();
}

std::shared_ptr<Player> ScriptedPlayers::last() const {
  auto all = players();
  return all.empty() ? nullptr : all.back();
}

std::vector<std::string> ScriptedPlayers::calls(const Player& player) const {
  std::lock_guard lock(*mutex_);
  for (const auto& record : *records_) {
    // Matched by address through the players still alive, so once a player is released its record
    // no longer matches and the result is empty.
    if (record.player.lock().get() == &player) return *record.calls;
  }
  return {};
}

void ScriptedPlayers::fail(PlayerItem& item) {
  item.setStatus(PlayerItemStatus::kFailed);
  item.post(PlayerItemEvent::kFailedToPlayToEnd);
}

}  // namespace platform
