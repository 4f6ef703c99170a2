#include "runtime/link_inbox.h"

#include <iterator>
#include <utility>

#include "runtime/linking_manager.h"
#include "runtime/runtime.h"

namespace runtime {

namespace {

// The live runtime of manager, if any, while it still takes calls.
std::shared_ptr<Runtime> runningRuntime(const std::weak_ptr<LinkingManager>& manager) {
  auto live = manager.lock();
  auto runtime = live ? live->runtime() : nullptr;
  return runtime && runtime->isValid() ? runtime : nullptr;
}

}  // namespace

void LinkInbox::handleOpenURL(std::string url) {
  // Declared before the lock so that, should this be the last reference, the runtime goes away
  // after the lock is released (its transport may hand URLs back, which takes the lock).
  std::shared_ptr<Runtime> live;
  // Delivered under the lock so a URL never overtakes those kept from before the runtime started.
  std::lock_guard lock(mutex_);
  live = runningRuntime(live_);
  if (live) {
    auto ifUndelivered = returnIfUndelivered(url);
    LinkingManager::deliver(*live, std::move(url), std::move(ifUndelivered));
  } else {
    pending_.push_back(std::move(url));
  }
}

void LinkInbox::returnUndeliveredURLs(std::vector<std::string> urls) {
  std::shared_ptr<Runtime> live;  // before the lock, as in handleOpenURL
  std::lock_guard lock(mutex_);
  live = runningRuntime(live_);
  if (live) {
    for (auto& url : urls) LinkingManager::deliver(*live, url, returnIfUndelivered(url));
  } else {
    pending_.insert(pending_.begin(), std::make_move_iterator(urls.begin()), std::make_move_iterator(urls.end()));
  }
}

IfUndelivered LinkInbox::returnIfUndelivered(std::string url) {
  // Weakly: an inbox gone with its program takes nothing back.
  return [weakSelf = weak_from_this(), url = std::move(url)]() mutable {
    if (auto self = weakSelf.lock()) self->returnUndeliveredURLs({std::move(url)});
  };
}

void LinkInbox::attach(const std::shared_ptr<LinkingManager>& manager) {
  std::shared_ptr<Runtime> live;  // before the lock, as in handleOpenURL
  std::lock_guard lock(mutex_);
  live_ = manager;
  live = manager->runtime();
  if (!live) return;
  for (auto& url : pending_) LinkingManager::deliver(*live, url, returnIfUndelivered(url));
  pending_.clear();
}

void LinkInbox::detach(const LinkingManager* manager) {
  std::lock_guard lock(mutex_);
  if (live_.lock().get() == manager) live_.reset();
}

}  // namespace runtime
