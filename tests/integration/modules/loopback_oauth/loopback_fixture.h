#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "modules/loopback_oauth/tn_loopback_oauth.h"
#include "runtime/promise.h"
#include "runtime/value.h"
#include "tests/integration/modules/loopback_oauth/loopback_client.h"
#include "tests/support/main_loop.h"

namespace loopback_oauth::testing {

// One call of the module: filled on the main queue when its promise settles.
using CallSlot = std::shared_ptr<std::optional<runtime::Settlement>>;

// The module on its own queue, called as the runtime would call it, with its promises settled
// on the main queue that the test runs.
class LoopbackFixture : public ::testing::Test {
 protected:
  template <class F>
  CallSlot call(F f) {
    auto slot = std::make_shared<std::optional<runtime::Settlement>>();
    auto promise = runtime::makePromise([slot](runtime::Settlement settlement) { *slot = std::move(settlement); });
    module_->methodQueue()->async([module = module_, f, promise] { f(*module, promise.resolve, promise.reject); });
    return slot;
  }
  CallSlot start(runtime::Value path) {
    return call([path](TNLoopbackOAuth& m, runtime::Resolve res, runtime::Reject rej) { m.start(path, res, rej); });
  }
  CallSlot waitForCallback(runtime::Value timeoutMs) {
    return call([timeoutMs](TNLoopbackOAuth& m, runtime::Resolve res, runtime::Reject rej) {
      m.waitForCallback(timeoutMs, res, rej);
    });
  }
  CallSlot stop() {
    return call([](TNLoopbackOAuth& m, runtime::Resolve res, runtime::Reject rej) { m.stop(res, rej); });
  }
  CallSlot getRandomBytes(runtime::Value length) {
    return call([length](TNLoopbackOAuth& m, runtime::Resolve res, runtime::Reject rej) {
      m.getRandomBytes(length, res, rej);
    });
  }

  // Runs f on the module queue and returns its result.
  template <class F>
  auto onQueue(F f) {
    using R = decltype(f(*module_));
    auto result = std::make_shared<std::optional<R>>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    module_->methodQueue()->async([module = module_, f, result, done] {
      *result = f(*module);
      done->store(true);
    });
    EXPECT_TRUE(tn::testing::runMainUntil([&] { return done->load(); }, std::chrono::seconds(30)));
    return result->value_or(R{});
  }
  void TearDown() override {
    onQueue([](TNLoopbackOAuth& module) {
      module.invalidate();
      return 0;
    });
    // What the invalidation posted to the main thread runs before the next test.
    tn::testing::runMainUntilIdle();
  }

  std::uint64_t generation() { return onQueue([](TNLoopbackOAuth& m) { return m.waitGeneration(); }); }
  bool listening() { return onQueue([](TNLoopbackOAuth& m) { return m.isListening(); }); }

  runtime::Settlement settled(const CallSlot& slot, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    EXPECT_TRUE(tn::testing::runMainUntil([&] { return slot->has_value(); }, deadline)) << "call never settled";
    return slot->has_value() ? **slot : runtime::Settlement{runtime::Rejection{"<pending>", "", std::nullopt}};
  }
  runtime::Value resolved(const CallSlot& slot, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    auto settlement = settled(slot, deadline);
    if (auto* value = std::get_if<runtime::Value>(&settlement)) return *value;
    ADD_FAILURE() << "rejected: " << std::get<runtime::Rejection>(settlement).code;
    return runtime::Value("<rejected>");
  }
  std::string resolvedString(const CallSlot& slot, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    auto value = resolved(slot, deadline);
    return value.is_string() ? value.get<std::string>() : value.dump();
  }
  runtime::Rejection rejected(const CallSlot& slot, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    auto settlement = settled(slot, deadline);
    if (auto* rejection = std::get_if<runtime::Rejection>(&settlement)) return *rejection;
    ADD_FAILURE() << "resolved: " << std::get<runtime::Value>(settlement).dump();
    return runtime::Rejection{"<resolved>", "", std::nullopt};
  }
  // The call is still pending once the queue has run everything posted before this check.
  bool pending(const CallSlot& slot) {
    onQueue([](TNLoopbackOAuth&) { return 0; });
    // A settlement the queue made has been posted to the main thread by now: let it run.
    tn::testing::runMainUntilIdle();
    return !slot->has_value();
  }

  // Whether connections to port are refused, once the queue has finished its current work (a
  // promise may settle just before the listener closes in the same step).
  bool refused(std::uint16_t port) {
    onQueue([](TNLoopbackOAuth&) { return 0; });
    return isRefused(port);
  }

  // Starts a listener for path and returns its redirect URI.
  std::string listen(const std::string& path = "/cb") { return resolvedString(start(path)); }

  std::shared_ptr<TNLoopbackOAuth> module_ = std::make_shared<TNLoopbackOAuth>();
};

inline constexpr const char* kCallbackRequest = "GET /cb?code=1&state=2 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

}  // namespace loopback_oauth::testing
