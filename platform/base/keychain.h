#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace platform {

class DispatchQueue;

// Text that is a secret: held in one buffer of its own, never copied implicitly, and cleared
// before that buffer is freed. Taking it from a string clears the string it came from.
// Plain value; used on one thread at a time.
class SecretText {
 public:
  SecretText() = default;
  // Copies bytes; the caller clears its own buffer.
  explicit SecretText(std::string_view bytes);
  // Takes the bytes of source and clears source in place.
  static SecretText takingFrom(std::string& source);
  ~SecretText() { clear(); }
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(SecretText&& other) noexcept;
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;

  std::string_view view() const { return bytes_ ? std::string_view(*bytes_) : std::string_view(); }
  // A copy for whoever takes over the value (the page's answer); ours stays cleared-on-free.
  std::string copy() const { return std::string(view()); }
  void clear();

 private:
  std::unique_ptr<std::string> bytes_;
};

// Why the keychain could not do what it was asked: a short sentence saying which refusal it was
// (no Secret Service, a collection that stays locked, no answer in time, ...), and the
// platform's error when it gave one.
struct KeychainFailure {
  std::string reason;
  std::optional<Error> error;
};

// The desktop's store of secrets: items under a key of the application's own, kept by the
// desktop's keychain. Each program builds its own (the Secret Service one in the desktop
// program, the scripted one in tests and tn-headless) and hands it on with the host services.
//
// Threads: each call is made from work running on a serial queue, the one passed in; its
// completion runs later on that queue, exactly once, never inside the call. Calls may overlap;
// a caller that needs them in order waits for each completion before the next call.
class Keychain {
 public:
  template <class T>
  using Result = std::expected<T, KeychainFailure>;
  using Stored = std::function<void(Result<void>)>;
  using Found = std::function<void(Result<std::optional<SecretText>>)>;
  using Removed = std::function<void(Result<void>)>;

  virtual ~Keychain() = default;

  // Stores value under key, replacing an older value.
  virtual void store(const std::shared_ptr<DispatchQueue>& queue, std::string key, SecretText value, Stored done) = 0;
  // The value stored under key, or none when there is none.
  virtual void find(const std::shared_ptr<DispatchQueue>& queue, std::string key, Found done) = 0;
  // Removes what is stored under key; success also when nothing was.
  virtual void remove(const std::shared_ptr<DispatchQueue>& queue, std::string key, Removed done) = 0;
};

}  // namespace platform
