#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/base/keychain.h"

namespace platform {

// The desktop's keychain: items in the default collection of the Secret Service on the session
// bus (GNOME Keyring, KWallet, KeePassXC), through libsecret's SecretService object opened with
// a session, so values cross the bus encrypted. Never libsecret's password helpers, whose
// backend may choose a file: there is no fallback to a file, to memory or to a built-in key, and
// every refusal is a failure that says which it was.
//
// Each item carries the schema "ai.tallynest.Desktop.Keychain" with the one attribute `key`,
// and the label "TallyNest.AI: <key>", under which the desktop's passwords tool shows it. Values
// are stored with their length, so any bytes come back equal.
//
// A collection that is locked is unlocked first, which may show the desktop's unlock prompt; one
// that stays locked fails the call. No call waits for ever: each request on the bus is cancelled
// when no answer came within replyBound, an unlock within promptBound.
//
// Threads: as Keychain. Every libsecret call starts on the caller's queue with that queue's
// GMainContext as the thread's default, so libsecret's answers, and the timers that bound them,
// arrive on that queue's thread; completions then run as tasks of the queue. A call keeps its
// queue alive until libsecret has answered. The object itself holds only its bounds.
class SecretServiceKeychain : public Keychain {
 public:
  struct Bounds {
    std::chrono::milliseconds replyBound{std::chrono::seconds(5)};
    std::chrono::milliseconds promptBound{std::chrono::minutes(2)};
  };

  SecretServiceKeychain() = default;
  explicit SecretServiceKeychain(Bounds bounds) : bounds_(bounds) {}

  void store(const std::shared_ptr<DispatchQueue>& queue, std::string key, SecretText value, Stored done) override;
  void find(const std::shared_ptr<DispatchQueue>& queue, std::string key, Found done) override;
  void remove(const std::shared_ptr<DispatchQueue>& queue, std::string key, Removed done) override;

  // The label an item gets in the desktop's passwords tool.
  static std::string labelForKey(const std::string& key) { return "TallyNest.AI: " + key; }
  static constexpr const char* kSchemaName = "ai.tallynest.Desktop.Keychain";

 private:
  const Bounds bounds_{};
};

}  // namespace platform
