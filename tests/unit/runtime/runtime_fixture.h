#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/module_registry.h"
#include "runtime/runtime.h"
#include "runtime/scripted_transport.h"
#include "tests/support/main_loop.h"
#include "tests/support/scripted_services.h"

namespace runtime::testing {

// A module on its own queue whose teardown waits until the test opens a gate: a module that is
// slow, or stuck, in its teardown. reset() before each use; the flags are shared by every test.
class GatedTeardownProbe : public NativeModule {
 public:
  static void exportMethods(MethodTable<GatedTeardownProbe>&) {}
  void invalidate() override {
    entered = true;
    std::unique_lock lock(mutex);
    opened.wait(lock, [] { return open; });
    returned = true;
  }
  static void reset() {
    {
      std::lock_guard lock(mutex);
      open = false;
    }
    entered = false;
    returned = false;
  }
  static void openGate() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    opened.notify_all();
  }
  static inline std::mutex mutex;  // guards open
  static inline std::condition_variable opened;
  static inline bool open = false;
  static inline std::atomic<bool> entered{false};
  static inline std::atomic<bool> returned{false};
};

// A runtime over a scripted transport with a registry of the test's own modules.
class RuntimeFixture : public ::testing::Test {
 protected:
  template <class T>
  void registerModule(std::string name) {
    registry_.add(describeModule<T>(std::move(name)));
  }

  void start() { live_ = Runtime::create(transport_, services_, registry_); }

  void TearDown() override {
    if (live_) live_->invalidate();
    // Let teardown hops and late replies run before the next test.
    tn::testing::runMainFor(std::chrono::milliseconds(20));
  }

  ScriptedTransport::CallId call(std::string module, std::string method, Value args = Value::array()) {
    return transport_->call(std::move(module), std::move(method), std::move(args));
  }

  // Waits for the settlement of one call.
  Settlement settled(ScriptedTransport::CallId id) {
    EXPECT_TRUE(tn::testing::runMainUntil([&] { return transport_->settlement(id).has_value(); }))
        << "call " << id << " never settled";
    auto settlement = transport_->settlement(id);
    return settlement ? *settlement : Settlement{Rejection{"<none>", "", std::nullopt}};
  }

  Value resolved(ScriptedTransport::CallId id) {
    auto settlement = settled(id);
    if (auto* value = std::get_if<Value>(&settlement)) return *value;
    ADD_FAILURE() << "rejected: " << std::get<Rejection>(settlement).code;
    return Value("<rejected>");
  }

  Rejection rejected(ScriptedTransport::CallId id) {
    auto settlement = settled(id);
    if (auto* rejection = std::get_if<Rejection>(&settlement)) return *rejection;
    ADD_FAILURE() << "resolved: " << std::get<Value>(settlement).dump();
    return Rejection{"<resolved>", "", std::nullopt};
  }

  ModuleRegistry registry_;
  std::shared_ptr<ScriptedTransport> transport_ = std::make_shared<ScriptedTransport>();
  HostServices services_ = tn::testing::scriptedServices();
  std::shared_ptr<Runtime> live_;
};

}  // namespace runtime::testing
