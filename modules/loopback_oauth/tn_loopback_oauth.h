#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/dispatch_queue.h"
#include "platform/base/sequence_checker.h"
#include "runtime/module_registry.h"
#include "runtime/native_module.h"

namespace loopback_oauth {

// The time-out delay for a waitForCallback: below 1 ms (NaN and -inf included) it is 1 ms;
// +inf and values past the signed 64-bit nanosecond range are the longest delay a timer takes.
std::chrono::nanoseconds waitDelayForTimeout(double timeoutMs);

// A one-shot HTTP listener on 127.0.0.1 that receives the browser redirect of a Google sign-in
// and hands the callback URL to the UI layer; also gives secure random bytes.
//
// States: Closed (no listener), Listening, Waiting (a waitForCallback is armed with a time-out),
// Queued (a callback arrived with nobody waiting; the listener is closed and the URL is kept for
// the next waitForCallback). The generation grows whenever a waiter is armed, rejected or
// resolved, so a time-out that fires late finds it moved on and does nothing.
//
// Threads: everything between construction and destruction runs on the module's own serial queue
// "io.tallynest.oauth.loopback": the exported methods, the read source on the listening socket
// and the whole blocking exchange with one client, and the time-out timers. That queue is the
// only guard of the fields; there are no locks. The runtime asks methodQueue() on the main thread
// right after construction, and the destructor runs wherever the last reference goes (the main
// thread when the runtime releases the module), when no other thread can reach the fields.
class TNLoopbackOAuth : public runtime::NativeModule {
 public:
  TNLoopbackOAuth();
  ~TNLoopbackOAuth() override;

  static void exportMethods(runtime::MethodTable<TNLoopbackOAuth>& table) {
    table.add("start", &TNLoopbackOAuth::start);
    table.add("waitForCallback", &TNLoopbackOAuth::waitForCallback);
    table.add("stop", &TNLoopbackOAuth::stop);
    table.add("getRandomBytes", &TNLoopbackOAuth::getRandomBytes);
  }

  std::shared_ptr<platform::DispatchQueue> methodQueue() const override { return _moduleQueue; }
  // The runtime's end: a waiter is cancelled and the listener closed.
  void invalidate() override;

  void start(runtime::Value path, runtime::Resolve resolve, runtime::Reject reject);
  void waitForCallback(runtime::Value timeoutMs, runtime::Resolve resolve, runtime::Reject reject);
  void stop(runtime::Resolve resolve, runtime::Reject reject);
  void getRandomBytes(runtime::Value length, runtime::Resolve resolve, runtime::Reject reject);

  // For tests, on the module queue: the generation counter and whether a listener is open.
  std::uint64_t waitGeneration() const {
    _sequence.check("waitGeneration");
    return _waitGeneration;
  }
  bool isListening() const {
    _sequence.check("isListening");
    return _listenerSocket >= 0;
  }

 private:
  void closeListener();
  void rejectWaiterWithCode(const std::string& code, const std::string& message);
  void resetForNewListener();
  void acceptPendingConnection();
  void handleClientSocket(int socket, std::chrono::steady_clock::time_point accepted);
  void handleValidCallbackURL(std::string url);
  void timeoutFired(std::uint64_t generation);

  const std::shared_ptr<platform::DispatchQueue> _moduleQueue;
  [[no_unique_address]] platform::SequenceChecker _sequence{"TNLoopbackOAuth", _moduleQueue};
  std::shared_ptr<platform::ReadSource> _acceptSource;
  int _listenerSocket = -1;
  std::optional<std::string> _callbackPath;
  std::optional<std::string> _redirectUri;
  std::optional<std::string> _queuedCallbackURL;
  std::optional<runtime::Resolve> _callbackResolve;
  std::optional<runtime::Reject> _callbackReject;
  std::uint64_t _waitGeneration = 0;
};

}  // namespace loopback_oauth
