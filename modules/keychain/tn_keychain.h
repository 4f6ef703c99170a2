#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

#include "platform/base/dispatch_queue.h"
#include "platform/base/sequence_checker.h"
#include "runtime/module_registry.h"
#include "runtime/native_module.h"

namespace keychain {

// At most this many calls wait behind the one under way; more are refused rather than piled up.
inline constexpr std::size_t kMaxWaitingCalls = 64;

// The UI layer's keychain: setItem(key, value), getItem(key) and removeItem(key) over the host's
// keychain (the desktop's Secret Service in the program). Arguments are judged before anything
// reaches the keychain; a keychain that refuses rejects the call with "E_KEYCHAIN_UNAVAILABLE",
// never with a null or a success. Calls reach the keychain one at a time, in the order the page
// made them, so a getItem after a setItem reads what that setItem stored.
//
// Values pass through here as secrets: the module's own copy is cleared when done and nothing
// is logged.
//
// Threads: its own serial queue "io.tallynest.keychain" runs the methods and the keychain's
// answers, and is the only guard of the fields. The constructor and destructor run on the main
// thread, where nothing else reaches the fields.
class TNKeychain : public runtime::NativeModule {
 public:
  TNKeychain();

  static void exportMethods(runtime::MethodTable<TNKeychain>& table) {
    table.add("setItem", &TNKeychain::setItem);
    table.add("getItem", &TNKeychain::getItem);
    table.add("removeItem", &TNKeychain::removeItem);
  }

  std::shared_ptr<platform::DispatchQueue> methodQueue() const override { return _moduleQueue; }

  void setItem(runtime::Value key, runtime::Value value, runtime::Resolve resolve, runtime::Reject reject);
  void getItem(runtime::Value key, runtime::Resolve resolve, runtime::Reject reject);
  void removeItem(runtime::Value key, runtime::Resolve resolve, runtime::Reject reject);

 private:
  // One call's work on the keychain; it runs finished() once the keychain has answered.
  using Work = std::function<void(std::function<void()> finished)>;

  // Runs work when the calls before it have finished; refuses it when too many wait.
  void enqueue(Work work, const runtime::Reject& reject);
  void startNext();

  const std::shared_ptr<platform::DispatchQueue> _moduleQueue;
  [[no_unique_address]] platform::SequenceChecker _sequence{"TNKeychain", _moduleQueue};
  std::deque<Work> _waiting;
  bool _busy = false;
};

}  // namespace keychain
