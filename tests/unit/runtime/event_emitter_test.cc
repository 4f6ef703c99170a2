/*
 * Tests the listener counting an EventEmitter keeps for the page's addListener and removeListeners
 * calls. ProbeEmitter counts how often its start and stop hooks run. The fixture registers it,
 * starts a runtime and fetches the live instance. Tests drive calls through the scripted transport
 * and read the counters and the transport's event log. The hooks should run only when the count
 * goes from zero to one and back to zero, including on teardown and page reset.
 */
#include "runtime/event_emitter.h"
#include "runtime/page_reset.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/unit/runtime/runtime_fixture.h"

namespace runtime {
namespace {

using testing::RuntimeFixture;

class ProbeEmitter : public EventEmitter {
 public:
  // Only these two names may go to the page; the last test shows a third being dropped.
  std::vector<std::string> supportedEvents() const override { return {"TNProbeEvent", "TNOtherEvent"}; }
  static void exportMethods(MethodTable<ProbeEmitter>&) {}
  // Atomic so the test can poll the counts while the runtime's queued work runs the hooks.
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};

 protected:
  void startObserving() override { ++starts; }
  void stopObserving() override { ++stops; }
};

class EventEmitterTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    registerModule<ProbeEmitter>("ProbeEmitter");
    start();
    // The static cast holds because this name was registered with ProbeEmitter.
    emitter_ = std::static_pointer_cast<ProbeEmitter>(live_->moduleForName("ProbeEmitter"));
    ASSERT_NE(emitter_, nullptr);
  }

  // Both helpers expect the call to resolve with null. add listens for the supported probe event
  // unless told otherwise.
  void add(Value name = "TNProbeEvent") { EXPECT_EQ(resolved(call("ProbeEmitter", "addListener", Value::array({name}))), nullptr); }
  void remove(Value count) { EXPECT_EQ(resolved(call("ProbeEmitter", "removeListeners", Value::array({count}))), nullptr); }

  std::shared_ptr<ProbeEmitter> emitter_;
};

// Traced: the first add takes the count from 0 to 1 and starts once. Two more adds make 3 without
// starting again. Removing 2 leaves 1 with no stop, and removing the last 1 reaches 0 and stops.
TEST_F(EventEmitterTest, HooksRunAtFirstListenerAndWhenCountReturnsToZero) {
  add();
  EXPECT_EQ(emitter_->starts, 1);
  add("TNOtherEvent");
  add();
  EXPECT_EQ(emitter_->starts, 1);
  EXPECT_EQ(emitter_->listenerCount(), 3);
  remove(2);
  EXPECT_EQ(emitter_->stops, 0);
  remove(1);
  EXPECT_EQ(emitter_->stops, 1);
  EXPECT_EQ(emitter_->listenerCount(), 0);
  // Never below zero: further removals change nothing and call no hook.
  remove(4);
  EXPECT_EQ(emitter_->listenerCount(), 0);
  EXPECT_EQ(emitter_->stops, 1);
  add();
  EXPECT_EQ(emitter_->starts, 2);
}

// Two listeners less ten clamps at zero, and the stop hook runs once, not per listener.
TEST_F(EventEmitterTest, RemovingMoreThanThereAreClampsAndStopsOnce) {
  add();
  add();
  remove(10);
  EXPECT_EQ(emitter_->listenerCount(), 0);
  EXPECT_EQ(emitter_->stops, 1);
}

// An event name must be a string and a count a non-negative number. Each bad call is rejected with
// its own code and leaves the one listener counted.
TEST_F(EventEmitterTest, BadArgumentsAreRejectedWithoutChangingTheCount) {
  add();
  struct Case {
    const char* method;
    Value arg;
    const char* code;
  };
  const Case cases[] = {
      {"addListener", 5, "E_INVALID_EVENT_NAME"},
      {"addListener", nullptr, "E_INVALID_EVENT_NAME"},
      {"removeListeners", "1", "E_INVALID_COUNT"},
      {"removeListeners", -1, "E_INVALID_COUNT"},
      {"removeListeners", nullptr, "E_INVALID_COUNT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rejected(call("ProbeEmitter", c.method, Value::array({c.arg}))).code, c.code) << c.arg.dump();
  }
  EXPECT_EQ(emitter_->listenerCount(), 1);
  EXPECT_EQ(emitter_->stops, 0);
}

// Invalidating with a listener still counted runs the stop hook, but asynchronously, hence the
// wait.
TEST_F(EventEmitterTest, TeardownWithListenersLeftStopsObserving) {
  add();
  live_->invalidate();
  EXPECT_TRUE(tn::testing::runMainUntil([&] { return emitter_->stops == 1; }));
}

// A page reset zeroes the count and stops observing, yet keeps the same module instance.
TEST_F(EventEmitterTest, ANewPageStartsFromNoListenersAndTheModuleStays) {
  add();
  add("TNOtherEvent");
  resetPageState(*live_);  // the page that counted them has gone
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return emitter_->stops == 1; }));
  EXPECT_EQ(emitter_->listenerCount(), 0);
  EXPECT_EQ(live_->moduleForName("ProbeEmitter"), emitter_);

  // The new page's first listener starts the module again; a reset with none left calls no hook.
  add();
  EXPECT_EQ(emitter_->starts, 2);
  remove(1);
  resetPageState(*live_);
  // A fixed run rather than a wait, because nothing should happen. The reset finds no listeners,
  // so stops stays at the 2 that remove(1) reached.
  tn::testing::runMainFor(std::chrono::milliseconds(20));
  EXPECT_EQ(emitter_->stops, 2);
}

TEST_F(EventEmitterTest, TeardownWithNoListenersCallsNoHook) {
  add();
  remove(1);
  live_->invalidate();
  tn::testing::runMainFor(std::chrono::milliseconds(20));
  EXPECT_EQ(emitter_->stops, 1);
}

// The event sent before any listener is dropped, as is the unsupported name and the event sent
// after the last removal. The event sent from another thread is delivered. An event sent without a
// body reaches the page as its name alone.
TEST_F(EventEmitterTest, EventsReachThePageOnlyWhileListenedAndSupported) {
  emitter_->sendEvent("TNProbeEvent", Value{{"n", 0}});  // no listener: dropped
  add();
  std::thread worker([emitter = emitter_] { emitter->sendEvent("TNProbeEvent", Value{{"n", 1}}); });
  worker.join();
  emitter_->sendEvent("TNOtherEvent");
  emitter_->sendEvent("TNUnsupported", Value{{"n", 2}});
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return transport_->events().size() == 2; }));
  remove(1);
  emitter_->sendEvent("TNProbeEvent", Value{{"n", 3}});
  tn::testing::runMainFor(std::chrono::milliseconds(20));

  const auto events = transport_->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], Value::array({"TNProbeEvent", Value{{"n", 1}}}));
  EXPECT_EQ(events[1], Value::array({"TNOtherEvent"}));
}

}  // namespace
}  // namespace runtime
