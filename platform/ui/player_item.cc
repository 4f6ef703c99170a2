/*
 * Keeps an item's observers under one mutex and delivers outside it. Status changes run their
 * handlers at once on the calling thread; events are posted to each observer's queue, guarded by a
 * shared flag that removal clears, so deliveries already queued are skipped once the token is
 * removed.
 */
#include "platform/ui/player_item.h"

#include <algorithm>

namespace platform {

std::shared_ptr<PlayerItem> PlayerItem::create(URL url) { return std::make_shared<PlayerItem>(std::move(url)); }

PlayerItem::Token PlayerItem::addObserver(PlayerItemEvent event, std::shared_ptr<DispatchQueue> queue,
                                          EventHandler handler) {
  std::lock_guard lock(mutex_);
  // Event and status observers draw tokens from one counter starting at 1, so each token is unique
  // across both lists.
  const Token token = nextToken_++;
  eventObservers_.push_back({token, event, std::move(queue), std::make_shared<EventHandler>(std::move(handler)),
                             std::make_shared<std::atomic<bool>>(true)});
  return token;
}

void PlayerItem::removeObserver(Token token) {
  std::lock_guard lock(mutex_);
  std::erase_if(eventObservers_, [token](const EventObserver& observer) {
    if (observer.token != token) return false;
    // Clearing the flag stops deliveries that post() has already queued.
    observer.live->store(false);
    return true;
  });
}

PlayerItem::Token PlayerItem::addStatusObserver(StatusHandler handler) {
  std::lock_guard lock(mutex_);
  const Token token = nextToken_++;
  statusObservers_.push_back({token, std::make_shared<StatusHandler>(std::move(handler))});
  return token;
}

void PlayerItem::removeStatusObserver(Token token) {
  std::lock_guard lock(mutex_);
  std::erase_if(statusObservers_, [token](const StatusObserver& observer) { return observer.token == token; });
}

void PlayerItem::setStatus(PlayerItemStatus status) {
  // Setting the status it already has notifies no one.
  if (status_.exchange(status) == status) return;
  std::vector<std::shared_ptr<StatusHandler>> handlers;
  {
    std::lock_guard lock(mutex_);
    // Handlers are copied as shared pointers, so removing an observer during delivery does not
    // destroy a handler that is running.
    for (const auto& observer : statusObservers_) handlers.push_back(observer.handler);
  }
  // Outside the lock: a handler may remove observers.
  for (const auto& handler : handlers) (*handler)(status);
}

void PlayerItem::post(PlayerItemEvent event) {
  std::vector<EventObserver> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& observer : eventObservers_) {
      // Copied under the lock; the copy keeps each queue, handler and flag alive until it is
      // posted.
      if (observer.event == event) targets.push_back(observer);
    }
  }
  for (auto& target : targets) {
    target.queue->async([handler = target.handler, live = target.live] {
      // Read when the task runs, not when it was posted.
      if (live->load()) (*handler)();
    });
  }
}

std::size_t PlayerItem::observerCount() const {
  std::lock_guard lock(mutex_);
  return eventObservers_.size() + statusObservers_.size();
}

}  // namespace platform
