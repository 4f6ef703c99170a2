// What the page hears and keeps across its lifecycle: calls wait until the bundle has run, a new
// document starts from a clean page state, and calls go in as one evaluation per turn.
#include <gtest/gtest.h>

#include <webkit/webkit.h>

#include <algorithm>

#include "runtime/linking_manager.h"
#include "runtime/notifications.h"
#include "runtime/runtime.h"
#include "runtime/scripted_transport.h"
#include "runtime/transport.h"
#include "runtime/view_registry.h"
#include "runtime/webkit/webkit_transport.h"
#include "tests/integration/webkit/page_harness.h"
#include "tests/integration/webkit/test_echo_module.h"
#include "tests/support/main_loop.h"
#include "tests/support/scripted_services.h"

namespace runtime::webkit::testing {
namespace {

using namespace std::chrono_literals;

Value emitArgs(const char* name, Value body = nullptr) {
  return body.is_null() ? Value::array({name}) : Value::array({name, std::move(body)});
}

Value openURLArgs(const std::string& url) { return Value::array({LinkingManager::kOpenURLEvent, Value{{"url", url}}}); }
class PageLifecycleTest : public PageTest {
 protected:
  // An open-URL event as the linking manager sends it: one that outlives its page.
  void sendOpenURL(Transport& transport, const std::string& url) {
    transport.callFunction(kDeviceEventEmitterModule, kDeviceEventEmitterEmit, openURLArgs(url),
                           services_.links->returnIfUndelivered(url));
  }

  // What the "events" fixture recorded, once it holds at least count entries.
  Value receivedOnce(std::size_t count) {
    std::optional<Value> received;
    tn::testing::runMainUntil([&] {
      received = inPage("return window.received === undefined ? null : window.received;");
      return received && received->is_array() && received->size() >= count;
    });
    return received.value_or(Value());
  }

  std::size_t countOf(const Value& list, const std::string& entry) {
    return list.is_array() ? static_cast<std::size_t>(std::ranges::count(list, Value(entry))) : 0;
  }
};

TEST_F(PageLifecycleTest, CallsQueuedBeforeTheBundleRanReachItsListenersExactlyOnce) {
  // As at launch: the desktop's URL arrives before any runtime exists.
  services_.links->handleOpenURL("tallynest://launch?n=1");
  start(fixtureFolder("events"));
  startedRuntime_->enqueueJSCall(kDeviceEventEmitterModule, kDeviceEventEmitterEmit, emitArgs("TNTestEvent", 1));
  ASSERT_NE(waitFor(kBundleDidLoadNotification), nullptr);
  Value received = receivedOnce(2);
  EXPECT_EQ(countOf(received, "url tallynest://launch?n=1"), 1u) << received.dump();
  EXPECT_EQ(countOf(received, "TNTestEvent 1"), 1u) << received.dump();

  // A URL that arrives while the page runs goes straight in, once.
  services_.links->handleOpenURL("tallynest://later");
  received = receivedOnce(3);
  tn::testing::runMainFor(200ms);
  received = receivedOnce(3);
  EXPECT_EQ(received.size(), 3u) << received.dump();
  EXPECT_EQ(countOf(received, "url tallynest://later"), 1u) << received.dump();
}

TEST_F(PageLifecycleTest, ANewDocumentStartsFromACleanPageStateAndTheModulesStay) {
  start(fixtureFolder("events"));
  ASSERT_NE(waitFor(kBundleDidLoadNotification), nullptr);
  auto echo = std::dynamic_pointer_cast<TestEchoModule>(startedRuntime_->moduleForName(TestEchoModule::kModuleName));
  ASSERT_TRUE(echo);
  const std::string mountAndListen =
      "await TNRuntime.NativeModules.ViewRegistry.createView(1, 'TNTestView', {});"
      "new TNRuntime.NativeEventEmitter(TNRuntime.NativeModules.TNTestEcho).addListener('TNTestTick', () => {});"
      "return true;";
  ASSERT_EQ(inPage(mountAndListen), Value(true));
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return echo->listenerCount() == 1; }));
  ASSERT_EQ(startedRuntime_->viewRegistry()->viewCount(), 1u);

  webkit_web_view_reload(root_->webView());
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return seen(kBundleDidLoadNotification).size() == 2; }, 20s));
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return echo->listenerCount() == 0 && echo->stops == 1; }));
  EXPECT_EQ(startedRuntime_->viewRegistry()->viewCount(), 0u);
  EXPECT_EQ(startedRuntime_->moduleForName(TestEchoModule::kModuleName), echo) << "modules outlive their page";

  // The new page mounts under the same tag and counts its listener from zero.
  EXPECT_EQ(inPage(mountAndListen), Value(true));
  EXPECT_TRUE(tn::testing::runMainUntil([&] { return echo->listenerCount() == 1; }));
  EXPECT_EQ(echo->starts, 2);
  EXPECT_EQ(echo->stops, 1);
  EXPECT_EQ(startedRuntime_->viewRegistry()->viewCount(), 1u);
}

TEST_F(PageLifecycleTest, CallsWaitingForAReplacedPageAreDroppedButOpenedURLsWaitForTheNextOne) {
  start(fixtureFolder("events"));
  ASSERT_NE(waitFor(kBundleDidLoadNotification), nullptr);
  const auto& transport = root_->transport();

  // The page is going away: what is queued now waits for the page that is loading.
  webkit_web_view_reload(root_->webView());
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return !transport->isPageRunning(); }));
  transport->callFunction(kDeviceEventEmitterModule, kDeviceEventEmitterEmit, emitArgs("TNStale"));
  sendOpenURL(*transport, "tallynest://during-reload");
  EXPECT_EQ(transport->waitingCount(), 2u);

  // That page is replaced in turn before its bundle runs.
  const auto generation = transport->pageGeneration();
  webkit_web_view_reload(root_->webView());
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return transport->pageGeneration() > generation; }));
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return transport->isPageRunning(); }, 20s));
  const Value received = receivedOnce(1);
  tn::testing::runMainFor(200ms);
  EXPECT_EQ(receivedOnce(1), Value::array({"url tallynest://during-reload"})) << received.dump();
}

TEST_F(PageLifecycleTest, ABurstOfCallsInOneTurnIsOneEvaluationInOrder) {
  start(fixtureFolder("events"));
  ASSERT_NE(waitFor(kBundleDidLoadNotification), nullptr);
  const auto& transport = root_->transport();
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return transport->waitingCount() == 0; }));
  tn::testing::runMainFor(50ms);

  constexpr int kBurst = 50;
  const std::size_t before = transport->evaluationCount();
  Value expected = Value::array();
  for (int i = 0; i < kBurst; ++i) {
    startedRuntime_->enqueueJSCall(kDeviceEventEmitterModule, kDeviceEventEmitterEmit, emitArgs("TNTestEvent", i));
    expected.push_back("TNTestEvent " + std::to_string(i));
  }
  EXPECT_EQ(receivedOnce(kBurst), expected);
  EXPECT_EQ(transport->evaluationCount() - before, 1u);
}

TEST_F(PageLifecycleTest, NothingWaitsForAPageThatWillNotRunExceptOpenedURLs) {
  start(fixtureFolder("basic"), std::nullopt);  // no bundle URL: no page will run
  const auto& transport = root_->transport();
  transport->callFunction(kDeviceEventEmitterModule, kDeviceEventEmitterEmit, emitArgs("TNTestEvent"));
  EXPECT_EQ(transport->waitingCount(), 0u);
  sendOpenURL(*transport, "tallynest://kept");
  EXPECT_EQ(transport->waitingCount(), 1u);

  // The URL kept above goes back to the host's inbox with its transport; the next runtime
  // delivers it.
  TearDown();
  auto scripted = std::make_shared<ScriptedTransport>();
  auto next = Runtime::create(scripted, services_, registry_);
  EXPECT_TRUE(tn::testing::runMainUntil([&] { return scripted->events().size() == 1; }));
  EXPECT_EQ(scripted->events(), std::vector<Value>{openURLArgs("tallynest://kept")});
  next->invalidate();
  next.reset();

  // A bundle that failed is the same.
  SetUp();
  start(fixtureFolder("throws"));
  ASSERT_NE(waitFor(kBundleDidFailNotification), nullptr);
  root_->transport()->callFunction(kDeviceEventEmitterModule, kDeviceEventEmitterEmit, emitArgs("TNTestEvent"));
  EXPECT_EQ(root_->transport()->waitingCount(), 0u);
}

TEST_F(PageLifecycleTest, CallsWaitingForAPageAreBoundedAndOpenedURLsAreNeverDropped) {
  start(fixtureFolder("events"));
  const auto& transport = root_->transport();
  ASSERT_FALSE(transport->isPageRunning());  // the page cannot have run in this turn
  sendOpenURL(*transport, "tallynest://first");
  for (std::size_t i = 0; i < WebKitTransport::kMaxWaitingCalls + 10; ++i) {
    transport->callFunction(kDeviceEventEmitterModule, kDeviceEventEmitterEmit, emitArgs("TNTestEvent", i));
  }
  sendOpenURL(*transport, "tallynest://last");
  EXPECT_EQ(transport->waitingCount(), WebKitTransport::kMaxWaitingCalls + 2);

  // What survived goes in, in order, once the bundle has run: the oldest events were dropped.
  ASSERT_NE(waitFor(kBundleDidLoadNotification), nullptr);
  const Value received = receivedOnce(WebKitTransport::kMaxWaitingCalls + 2);
  ASSERT_EQ(received.size(), WebKitTransport::kMaxWaitingCalls + 2);
  EXPECT_EQ(received.front(), "url tallynest://first");
  EXPECT_EQ(received[1], "TNTestEvent 10");
  EXPECT_EQ(received[received.size() - 2], "TNTestEvent " + std::to_string(WebKitTransport::kMaxWaitingCalls + 9));
  EXPECT_EQ(received.back(), "url tallynest://last");
}

}  // namespace
}  // namespace runtime::webkit::testing
