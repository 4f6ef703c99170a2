/*
 * Observers sit in a vector under mutex_; post copies the matching handlers' shared pointers under
 * the lock and calls them after releasing it. Tokens count up from 1.
 */
#include "platform/base/notification_center.h"

#include <algorithm>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter center;
  return center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, const void* object, Handler handler) {
  std::lock_guard lock(mutex_);
  const Token token = nextToken_++;
  // Shared so a snapshot in post keeps the handler alive after removeObserver drops it.
  observers_.push_back({token, std::move(name), object, std::make_shared<Handler>(std::move(handler))});
  return token;
}

void NotificationCenter::removeObserver(Token token) {
  std::lock_guard lock(mutex_);
  std::erase_if(observers_, [token](const Observer& observer) { return observer.token == token; });
}

void NotificationCenter::post(std::string name, std::shared_ptr<void> object, nlohmann::json userInfo) {
  post(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
  std::vector<std::shared_ptr<Handler>> matching;
  {
    std::lock_guard lock(mutex_);
    for (const Observer& observer : observers_) {
      if (observer.name != notification.name) continue;
      // A null observer object takes any sender; senders are matched by address only.
      if (observer.object && observer.object != notification.object.get()) continue;
      matching.push_back(observer.handler);
    }
  }
  // An observer removed during this loop still gets this notification.
  for (const auto& handler : matching) (*handler)(notification);
}

}  // namespace platform
