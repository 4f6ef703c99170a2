#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/dispatch_queue.h"
#include "platform/base/url.h"

namespace platform {

// The playback state of an item. The values are the classic ones (unknown 0, ready 1, failed 2).
enum class PlayerItemStatus : int { kUnknown = 0, kReadyToPlay = 1, kFailed = 2 };

// What an item tells its observers about its playback.
enum class PlayerItemEvent {
  kDidPlayToEnd,
  kFailedToPlayToEnd,
  kPlaybackStalled,
};

// One piece of media a player plays: its URL, its status, and observers of its events and status.
// Owned by std::shared_ptr (the player holds it).
//
// Threads: any. The status may change on any thread (the backend's); status observers run on
// the thread that changed it. Event observers run on the queue they named. mutex_ guards
// eventObservers_, statusObservers_ and nextToken_; status_ is atomic.
class PlayerItem : public std::enable_shared_from_this<PlayerItem> {
 public:
  using Token = std::uint64_t;
  using EventHandler = std::function<void()>;
  using StatusHandler = std::function<void(PlayerItemStatus)>;

  static std::shared_ptr<PlayerItem> create(URL url);
  explicit PlayerItem(URL url) : url_(std::move(url)) {}

  const URL& url() const { return url_; }
  PlayerItemStatus status() const { return status_.load(); }

  // Registers handler for event from this item only, delivered on queue. A token removed before
  // delivery stops deliveries already under way.
  Token addObserver(PlayerItemEvent event, std::shared_ptr<DispatchQueue> queue, EventHandler handler);
  void removeObserver(Token token);

  // Status observation: handler gets the new status, on the thread that set it.
  Token addStatusObserver(StatusHandler handler);
  void removeStatusObserver(Token token);

  // Called by the player's backend (or a test's scripted player).
  void setStatus(PlayerItemStatus status);
  void post(PlayerItemEvent event);

  std::size_t observerCount() const;

 private:
  struct EventObserver {
    Token token;
    PlayerItemEvent event;
    std::shared_ptr<DispatchQueue> queue;
    std::shared_ptr<EventHandler> handler;
    std::shared_ptr<std::atomic<bool>> live;
  };
  struct StatusObserver {
    Token token;
    std::shared_ptr<StatusHandler> handler;
  };

  const URL url_;
  std::atomic<PlayerItemStatus> status_{PlayerItemStatus::kUnknown};
  mutable std::mutex mutex_;
  std::vector<EventObserver> eventObservers_;
  std::vector<StatusObserver> statusObservers_;
  Token nextToken_ = 1;
};

}  // namespace platform
