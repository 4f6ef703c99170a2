#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

struct Notification {
  std::string name;
  std::shared_ptr<void> object;  // the sender, or null
  nlohmann::json userInfo;       // null when there is none
};

// Delivers posted notifications to the observers registered for their name (and, when an observer
// named one, for their sender). Threads: any; post calls the handlers synchronously on the posting
// thread, outside the centre's lock, so a handler may add or remove observers.
class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;
  using Token = std::uint64_t;

  static NotificationCenter& defaultCenter();

  // object: only notifications from this sender; null for any sender.
  Token addObserver(std::string name, const void* object, Handler handler);
  void removeObserver(Token token);

  void post(std::string name, std::shared_ptr<void> object = nullptr, nlohmann::json userInfo = nullptr);
  void post(const Notification& notification);

 private:
  struct Observer {
    Token token;
    std::string name;
    const void* object;
    std::shared_ptr<Handler> handler;
  };

  std::mutex mutex_;  // guards observers_ and nextToken_
  std::vector<Observer> observers_;
  Token nextToken_ = 1;
};

}  // namespace platform
