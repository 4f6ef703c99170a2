/*
 * Keeps keychain items in a map, logs each call as its verb and key, and answers on the caller's
 * queue through async. While holding is on, answers wait in held_ until released; a set failure
 * answers every call with it and leaves items untouched.
 */
#include "platform/base/scripted_keychain.h"

#include <memory>
#include <utility>

#include "platform/base/dispatch_queue.h"

namespace platform {

void ScriptedKeychain::store(const std::shared_ptr<DispatchQueue>& queue, std::string key, SecretText value,
                             Stored done) {
  std::lock_guard lock(mutex_);
  calls_.push_back("store " + key);
  if (failure_) {
    // The failure is copied into the answer, so a later setFailure does not change it; nothing is
    // stored.
    return answerLocked(queue, [done = std::move(done), failure = *failure_] { done(std::unexpected(failure)); });
  }
  items_[std::move(key)] = std::move(value);
  answerLocked(queue, [done = std::move(done)] { done({}); });
}

void ScriptedKeychain::find(const std::shared_ptr<DispatchQueue>& queue, std::string key, Found done) {
  std::lock_guard lock(mutex_);
  calls_.push_back("find " + key);
  if (failure_) {
    return answerLocked(queue, [done = std::move(done), failure = *failure_] { done(std::unexpected(failure)); });
  }
  const auto it = items_.find(key);
  // The copy is made now, as the desktop's keychain answers with what it held when asked.
  auto found = it == items_.end() ? nullptr : std::make_shared<SecretText>(it->second.view());
  answerLocked(queue, [done = std::move(done), found] {
    if (!found) return done(std::optional<SecretText>());
    // The answer runs once, so moving the value out of found is its only use.
    done(std::optional<SecretText>(std::move(*found)));
  });
}

void ScriptedKeychain::remove(const std::shared_ptr<DispatchQueue>& queue, std::string key, Removed done) {
  std::lock_guard lock(mutex_);
  calls_.push_back("remove " + key);
  if (failure_) {
    return answerLocked(queue, [done = std::move(done), failure = *failure_] { done(std::unexpected(failure)); });
  }
  // Erasing a missing key does nothing, so it still answers success.
  items_.erase(key);
  answerLocked(queue, [done = std::move(done)] { done({}); });
}

void ScriptedKeychain::setFailure(std::optional<KeychainFailure> failure) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(failure);
}

void ScriptedKeychain::setHolding(bool holding) {
  std::vector<std::pair<std::shared_ptr<DispatchQueue>, std::function<void()>>> released;
  {
    std::lock_guard lock(mutex_);
    holding_ = holding;
    // Turning holding on affects only later answers; turning it off releases all held ones in the
    // order they were held.
    if (!holding) released.swap(held_);
  }
  for (auto& [queue, answer] : released) queue->async(std::move(answer));
}

void ScriptedKeychain::releaseOldest() {
  std::pair<std::shared_ptr<DispatchQueue>, std::function<void()>> released;
  {
    std::lock_guard lock(mutex_);
    // Does not change holding_, so later answers are still held.
    if (held_.empty()) return;
    released = std::move(held_.front());
    held_.erase(held_.begin());
  }
  released.first->async(std::move(released.second));
}

std::vector<std::string> ScriptedKeychain::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::size_t ScriptedKeychain::heldCount() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

std::optional<std::string> ScriptedKeychain::storedValue(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto it = items_.find(key);
  if (it == items_.end()) return std::nullopt;
  return it->second.copy();
}

// Called with mutex_ held; async only enqueues, so the answer never runs under the lock.
void ScriptedKeychain::answerLocked(const std::shared_ptr<DispatchQueue>& queue, std::function<void()> answer) {
  if (holding_) {
    held_.emplace_back(queue, std::move(answer));
    return;
  }
  queue->async(std::move(answer));
}

}  // namespace platform
