#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/keychain.h"

namespace platform {

// For tests and tn-headless: a keychain that keeps its items in this object, for as long as it
// lives, and never touches the desktop's. It records what it is asked (the operation and the
// key, never a value), can be told to refuse every call, and can hold its answers until the
// test releases them, to show what a caller does while a call is under way. An answer runs on
// the caller's queue, as the desktop's would.
//
// Threads: any; mutex_ guards every field.
class ScriptedKeychain : public Keychain {
 public:
  void store(const std::shared_ptr<DispatchQueue>& queue, std::string key, SecretText value, Stored done) override;
  void find(const std::shared_ptr<DispatchQueue>& queue, std::string key, Found done) override;
  void remove(const std::shared_ptr<DispatchQueue>& queue, std::string key, Removed done) override;

  // From now on every call fails with failure; none: calls succeed again.
  void setFailure(std::optional<KeychainFailure> failure);
  // While holding, answers wait; releasing sends those that waited, in call order.
  void setHolding(bool holding);
  // Sends the oldest answer that waits and goes on holding the others, and later ones.
  void releaseOldest();
  // "store key", "find key", "remove key", in call order.
  std::vector<std::string> calls() const;
  std::size_t heldCount() const;
  std::optional<std::string> storedValue(const std::string& key) const;

 private:
  // Runs answer on queue now or once released. Called with mutex_ held.
  void answerLocked(const std::shared_ptr<DispatchQueue>& queue, std::function<void()> answer);

  mutable std::mutex mutex_;  // guards every field below
  std::map<std::string, SecretText> items_;
  std::optional<KeychainFailure> failure_;
  bool holding_ = false;
  std::vector<std::pair<std::shared_ptr<DispatchQueue>, std::function<void()>>> held_;
  std::vector<std::string> calls_;
};

}  // namespace platform
