#include "runtime/runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/base/dispatch_queue.h"
#include "runtime/linking_manager.h"
#include "runtime/view_registry.h"
#include "tests/unit/runtime/runtime_fixture.h"

namespace runtime {
namespace {

using testing::RuntimeFixture;

// Registered through the program-load path, like a product module.
class TNRegisteredProbe : public NativeModule {
 public:
  static void exportMethods(MethodTable<TNRegisteredProbe>& table) { table.add("ping", &TNRegisteredProbe::ping); }
  void ping(Resolve resolve, Reject) { resolve("pong"); }
};
TN_EXPORT_MODULE(TNRegisteredProbe);

// Records the thread and queue each call ran on.
class ThreadProbe : public NativeModule {
 public:
  static void exportMethods(MethodTable<ThreadProbe>& table) { table.add("where", &ThreadProbe::where); }
  void where(Resolve resolve, Reject) {
    resolve(Value{{"main", platform::DispatchQueue::main()->isCurrent()},
                  {"ownQueue", assignedMethodQueue()->isCurrent()},
                  {"label", assignedMethodQueue()->label()}});
  }
};

class MainProbe : public ThreadProbe {
 public:
  static bool requiresMainQueueSetup() { return true; }
  MainProbe() { createdOnMain = platform::DispatchQueue::main()->isCurrent(); }
  std::shared_ptr<platform::DispatchQueue> methodQueue() const override { return platform::DispatchQueue::main(); }
  static void exportMethods(MethodTable<MainProbe>& table) { table.add("where", &MainProbe::where); }
  static inline std::atomic<bool> createdOnMain{false};
};

class NamedQueueProbe : public ThreadProbe {
 public:
  std::shared_ptr<platform::DispatchQueue> methodQueue() const override { return queue_; }
  static void exportMethods(MethodTable<NamedQueueProbe>& table) { table.add("where", &NamedQueueProbe::where); }

 private:
  std::shared_ptr<platform::DispatchQueue> queue_ = platform::DispatchQueue::serial("io.tallynest.test.named");
};

// Echoes its arguments, so tests see what reached the method.
class EchoModule : public NativeModule {
 public:
  static void exportMethods(MethodTable<EchoModule>& table) {
    table.add("two", &EchoModule::two);
    table.add("none", &EchoModule::none);
  }
  void two(Value a, const Value& b, Resolve resolve, Reject) { resolve(Value::array({a, b})); }
  void none(Resolve resolve, Reject) { resolve(nullptr); }
};

class TeardownProbe : public NativeModule {
 public:
  static void exportMethods(MethodTable<TeardownProbe>&) {}
  void setUp() override { ++setUps; }
  void invalidate() override { ++invalidations; }
  static inline std::atomic<int> setUps{0};
  static inline std::atomic<int> invalidations{0};
};

TEST(ModuleRegistryTest, ModuleRegisteredAtLoadIsListedWithItsMethods) {
  auto descriptor = ModuleRegistry::shared().descriptor("TNRegisteredProbe");
  ASSERT_TRUE(descriptor);
  EXPECT_FALSE(descriptor->requiresMainQueueSetup);
  ASSERT_NE(descriptor->method("ping"), nullptr);
  EXPECT_EQ(descriptor->method("ping")->argumentCount, 0u);
  EXPECT_EQ(descriptor->method("pong"), nullptr);
  EXPECT_THAT(ModuleRegistry::shared().moduleNames(), ::testing::Contains("TNRegisteredProbe"));
}

TEST(ModuleRegistryTest, SecondRegistrationUnderSameNameIsRefused) {
  ModuleRegistry registry;
  EXPECT_TRUE(registry.add(describeModule<EchoModule>("Echo")));
  EXPECT_FALSE(registry.add(describeModule<TeardownProbe>("Echo")));
  auto descriptor = registry.descriptor("Echo");
  ASSERT_TRUE(descriptor);
  EXPECT_NE(descriptor->method("two"), nullptr);
  EXPECT_EQ(descriptor->method("two")->argumentCount, 2u);
}

TEST_F(RuntimeFixture, SharedRegistryModuleAnswersThroughRuntime) {
  live_ = Runtime::create(transport_);
  EXPECT_EQ(resolved(call("TNRegisteredProbe", "ping")), "pong");
  EXPECT_NE(live_->moduleForName("TNRegisteredProbe"), nullptr);
}

TEST_F(RuntimeFixture, BuiltInModulesAreAlwaysPresent) {
  start();
  EXPECT_NE(live_->moduleForName(ViewRegistry::kModuleName), nullptr);
  EXPECT_NE(live_->moduleForName(LinkingManager::kModuleName), nullptr);
  EXPECT_NE(live_->viewRegistry(), nullptr);
  EXPECT_EQ(live_->moduleForName("Nope"), nullptr);
}

TEST_F(RuntimeFixture, MethodsRunOnTheModulesQueue) {
  registerModule<MainProbe>("MainProbe");
  registerModule<NamedQueueProbe>("NamedQueueProbe");
  registerModule<ThreadProbe>("ThreadProbe");
  MainProbe::createdOnMain = false;
  start();
  EXPECT_TRUE(MainProbe::createdOnMain);

  auto onMain = resolved(call("MainProbe", "where"));
  EXPECT_EQ(onMain["main"], true);
  EXPECT_EQ(onMain["ownQueue"], true);

  auto named = resolved(call("NamedQueueProbe", "where"));
  EXPECT_EQ(named["main"], false);
  EXPECT_EQ(named["ownQueue"], true);
  EXPECT_EQ(named["label"], "io.tallynest.test.named");

  // A module that names no queue gets a serial queue labelled after it.
  auto given = resolved(call("ThreadProbe", "where"));
  EXPECT_EQ(given["main"], false);
  EXPECT_EQ(given["ownQueue"], true);
  EXPECT_EQ(given["label"], "ThreadProbe");
}

TEST_F(RuntimeFixture, ArgumentsArriveAsSentWithMissingTrailingOnesNull) {
  registerModule<EchoModule>("Echo");
  start();
  struct Case {
    Value args;
    Value expected;
  };
  const Case cases[] = {
      {Value::array({1, "b"}), Value::array({1, "b"})},
      {Value::array({Value{{"k", true}}}), Value::array({Value{{"k", true}}, nullptr})},
      {Value::array(), Value::array({nullptr, nullptr})},
      {Value::array({"x", nullptr}), Value::array({"x", nullptr})},
  };
  for (const auto& c : cases) EXPECT_EQ(resolved(call("Echo", "two", c.args)), c.expected) << c.args.dump();
}

TEST_F(RuntimeFixture, CallsTheRuntimeCannotServeAreRejected) {
  registerModule<EchoModule>("Echo");
  start();
  struct Case {
    const char* module;
    const char* method;
    Value args;
    const char* code;
  };
  const Case cases[] = {
      {"Missing", "two", Value::array(), "E_UNKNOWN_MODULE"},
      {"Echo", "three", Value::array(), "E_UNKNOWN_METHOD"},
      {"Echo", "two", Value::array({1, 2, 3}), "E_TOO_MANY_ARGUMENTS"},
      {"Echo", "none", Value::array({nullptr}), "E_TOO_MANY_ARGUMENTS"},
      {"Echo", "two", Value{{"a", 1}}, "E_INVALID_ARGUMENTS"},
      {"Echo", "two", Value("1"), "E_INVALID_ARGUMENTS"},
      {"Echo", "two", Value(nullptr), "E_INVALID_ARGUMENTS"},
  };
  for (const auto& c : cases) {
    auto rejection = rejected(call(c.module, c.method, c.args));
    EXPECT_EQ(rejection.code, c.code) << c.module << "." << c.method << " " << c.args.dump();
    EXPECT_FALSE(rejection.message.empty());
    EXPECT_NE(rejection.message.back(), '.');
    EXPECT_FALSE(rejection.error);
  }
}

TEST_F(RuntimeFixture, SetUpOnStartAndInvalidateOnTeardown) {
  registerModule<TeardownProbe>("TeardownProbe");
  TeardownProbe::setUps = 0;
  TeardownProbe::invalidations = 0;
  start();
  EXPECT_TRUE(tn::testing::runMainUntil([] { return TeardownProbe::setUps == 1; }));
  live_->invalidate();
  EXPECT_TRUE(tn::testing::runMainUntil([] { return TeardownProbe::invalidations == 1; }));
  live_->invalidate();
  tn::testing::runMainFor(std::chrono::milliseconds(20));
  EXPECT_EQ(TeardownProbe::invalidations, 1);
  EXPECT_FALSE(transport_->hasDelegate());
  // A call reaching a transport whose runtime left is still answered.
  EXPECT_EQ(rejected(call("TeardownProbe", "x")).code, "E_NO_RUNTIME");
}

TEST_F(RuntimeFixture, EnqueueJSCallFromAnyThreadReachesTransportOnMain) {
  start();
  std::atomic<bool> onMain{true};
  transport_->setFunctionCallObserver([&](const ScriptedTransport::FunctionCall&) {
    if (!platform::DispatchQueue::main()->isCurrent()) onMain = false;
  });
  std::thread worker([live = live_] { live->enqueueJSCall("DeviceEventEmitter", "emit", Value::array({"A"})); });
  worker.join();
  live_->enqueueJSCall("DeviceEventEmitter", "emit", Value::array({"B", Value{{"k", 1}}}));
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return transport_->functionCalls().size() == 2; }));
  EXPECT_TRUE(onMain);
  EXPECT_EQ(transport_->events()[0], Value::array({"A"}));
  EXPECT_EQ(transport_->events()[1], Value::array({"B", Value{{"k", 1}}}));

  live_->invalidate();
  live_->enqueueJSCall("DeviceEventEmitter", "emit", Value::array({"C"}));
  tn::testing::runMainFor(std::chrono::milliseconds(20));
  EXPECT_EQ(transport_->functionCalls().size(), 2u);
}

}  // namespace
}  // namespace runtime
